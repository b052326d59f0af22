// SPDX-License-Identifier: MIT
#include "core/page_policy.h"

#include "core/app_info.h"

namespace tkv {

std::string page_policy(const TestAllowances& allow) {
  // The scheme as a source ("tkv:"): a sandboxed frame of our own (a test
  // build's) has an opaque origin, which 'self' would not match.
  const std::string own = std::string(app_info::kScheme) + ":";
  std::string scripts = own;
  if (allow.eval) scripts += " 'unsafe-eval'";
  const std::string connect =
      allow.connect_origin.empty() ? "'none'" : own + " " + allow.connect_origin;
  const std::string frames = allow.frames ? own : "'none'";
  return "default-src 'none'; script-src " + scripts + "; style-src " + own + "; img-src " + own +
         " data:; font-src " + own + "; connect-src " + connect + "; frame-src " + frames +
         "; object-src 'none'; base-uri 'none'; form-action 'none'";
}

}  // namespace tkv
