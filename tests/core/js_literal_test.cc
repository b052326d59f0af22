// SPDX-License-Identifier: MIT
// The one escape function for text put into evaluated script.

#include "core/js_literal.h"

#include <gtest/gtest.h>

namespace tkv {
namespace {

TEST(JsLiteral, EscapesEverythingThatCouldEndOrBendTheLiteral) {
  EXPECT_EQ(js_string_literal("main"), "\"main\"");
  EXPECT_EQ(js_string_literal("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(js_string_literal("line\nbreak\t\x01"), "\"line\\nbreak\\t\\u0001\"");
  EXPECT_EQ(js_string_literal("\xe2\x80\xa8\xe2\x80\xa9"), "\"\\u2028\\u2029\"");
  EXPECT_EQ(js_string_literal("caf\xc3\xa9 \xc2\xb7"), "\"caf\\u00e9 \\u00b7\"");
  EXPECT_EQ(js_string_literal("\");alert(1);(\""), "\"\\\");alert(1);(\\\"\"");
  // Invalid UTF-8 is replaced, never passed through.
  EXPECT_EQ(js_string_literal("\xff"), "\"\\ufffd\"");
  EXPECT_EQ(js_string_literal("</script>"), "\"</script>\"");
}

}  // namespace
}  // namespace tkv
