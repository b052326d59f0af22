// SPDX-License-Identifier: MIT
#include "services/services.h"

namespace tkv {

void register_service_commands(CommandRegistry& /*registry*/) {}

}  // namespace tkv
