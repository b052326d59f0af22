// SPDX-License-Identifier: MIT
// The content security policy every served page carries. The pages are the
// program's own and load nothing from anywhere else: everything is refused
// but what is named, scripts, style sheets and fonts from the app's own
// scheme, images also from data: addresses (the style sheets draw small
// icons so); no page sends a request or shows a frame. A page made to load
// or send anything elsewhere, a loopback server included, is refused by
// the web engine before any request leaves.
#pragma once

#include <string>

namespace tkv {

// What a test build of the host lets its pages do beyond the product's: its
// test agent polls a control server and runs the code it is sent, and its
// one test page stands in for every page of the product.
struct TestAllowances {
  // Requests to the app's own scheme and to this origin, e.g.
  // "http://127.0.0.1:4711"; empty: none at all.
  std::string connect_origin;
  bool frames = false;  // frames of the app's own pages
  bool eval = false;    // 'unsafe-eval' for scripts
  // Windows of the page interface's window kinds get every group, not just
  // those of the page their label shows.
  bool every_group = false;
};

// The policy text for the Content-Security-Policy header.
std::string page_policy(const TestAllowances& allow = {});

}  // namespace tkv
