// SPDX-License-Identifier: MIT
#include "core/page_policy.h"

#include "core/app_info.h"

namespace tkv {

std::string page_policy(const TestAllowances& allow) {
  // The scheme as a source ("tkv:"): a sandboxed frame of our own has an
  // opaque origin, which 'self' would not match.
  const std::string own = std::string(app_info::kScheme) + ":";
  std::string scripts = own;
  if (allow.eval) scripts += " 'unsafe-eval'";
  std::string connect = own;
  if (!allow.connect_origin.empty()) connect += " " + allow.connect_origin;
  return "default-src " + own + "; script-src " + scripts + "; style-src " + own + "; img-src " +
         own + " data:; connect-src " + connect +
         "; object-src 'none'; base-uri 'none'; form-action 'none'";
}

}  // namespace tkv
