// SPDX-License-Identifier: MIT
// The embedded page table of the shipped executable, the page addresses
// pages may open, and the one escape function for evaluated script.

#include "host/page_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/js_literal.h"
#include "host/window_options.h"

namespace tkv {
namespace {

// Checks the lookup of embedded pages, the rules for page addresses and labels, and the escaping
// of text for evaluated script. A page is found by its exact path, then decompressed, and the
// result must have the size recorded in its entry. Addresses and labels are tested with lists of
// accepted and refused texts, where a refused address gives no value. The escape tests compare
// whole literals, quotes included.
TEST(PageTable, EveryPageIsPresentWithItsContentType) {
  const std::pair<const char*, const char*> expected[] = {
      {"/index.html", "text/html"},
      {"/main.js", "text/javascript"},
      {"/store.js", "text/javascript"},
      {"/styles.css", "text/css"},
  };
  for (const auto& [path, type] : expected) {
    const auto* e = find_page(embedded_pages(), path);
    ASSERT_NE(e, nullptr) << path;
    EXPECT_EQ(e->content_type, type) << path;
  }
  for (const auto& e : embedded_pages()) {
    const auto body = decompress(e);
    ASSERT_TRUE(body.has_value()) << e.path;
    // The recorded size is that of the page after decompression, not of the stored bytes.
    EXPECT_EQ(body->size(), e.size) << e.path;
    EXPECT_EQ(e.content_type, content_type_for(e.path));
    // Compression can make a very small page slightly larger, so the stored form is allowed to
    // exceed the page by up to 15 bytes.
    EXPECT_LT(e.compressed.size(), e.size + 16) << e.path;
  }
  const auto index = decompress(*find_page(embedded_pages(), "/index.html"));
  EXPECT_NE(index->find("<html"), std::string::npos);
}

TEST(PageTable, OnlyExactTablePathsAreFound) {
  // The lookup does no clean-up of the path: case, dot segments, percent signs and queries are
  // compared as they stand. A caller must remove a query before it asks.
  const char* refused[] = {
      "",
      "/",
      "index.html",
      "/index.html/",
      "/INDEX.HTML",
      "/./index.html",
      "/../index.html",
      "/../../etc/passwd",
      "/%2e%2e/index.html",
      "//index.html",
      "/index.html?x=1",
      "/index.html%00",
      "/nothere.html",
  };
  for (const char* p : refused) EXPECT_EQ(find_page(embedded_pages(), p), nullptr) << p;
}

TEST(PageTable, DamagedDataIsRefused) {
  const auto& good = embedded_pages().front();
  const std::uint8_t junk[] = {1, 2, 3, 4, 5};
  // The size is right here and only the data is bad; the next entry has good data and a size one
  // too large. Each of the two checks is thus tested alone.
  const PageEntry bad{good.path, good.content_type, junk, good.size};
  EXPECT_FALSE(decompress(bad).has_value());
  const PageEntry wrong_size{good.path, good.content_type, good.compressed, good.size + 1};
  EXPECT_FALSE(decompress(wrong_size).has_value());
}

TEST(PageAddresses, RelativeAppAddressesOnly) {
  EXPECT_EQ(app_page_uri("index.html"), "tkv://app/index.html");
  EXPECT_EQ(app_page_uri("settings.html?target=widget-1765000000000"),
            "tkv://app/settings.html?target=widget-1765000000000");
  // A colon is accepted within the query, while one that ends a scheme, as in "javascript:", is
  // refused below.
  EXPECT_EQ(app_page_uri("list.html?a=b:c"), "tkv://app/list.html?a=b:c");
  const char* refused[] = {"",
                           "/index.html",
                           "//evil.example/x.html",
                           "http://127.0.0.1/",
                           "javascript:alert(1)",
                           "data:text/html,x",
                           "../index.html",
                           "a/../../b.html",
                           "index.html#x",
                           "in\\dex.html",
                           "index.html\n"};
  for (const char* a : refused) EXPECT_FALSE(app_page_uri(a).has_value()) << a;
  EXPECT_TRUE(is_app_uri("tkv://app/index.html"));
  // The host must end right after "app", so comparing the text without the following slash would
  // let this address and the next one through.
  EXPECT_FALSE(is_app_uri("tkv://app.evil/index.html"));
  EXPECT_FALSE(is_app_uri("tkv://appx/"));
  EXPECT_FALSE(is_app_uri("http://app/"));
}

TEST(PageAddresses, Labels) {
  for (const char* ok : {"main", "widget-1765000000000", "dock-outline", "a_b"}) {
    EXPECT_TRUE(valid_label(ok)) << ok;
  }
  for (const char* bad : {"", "a b", "a/b", "a\"b", "\xc3\xa9", "x.y"}) {
    EXPECT_FALSE(valid_label(bad)) << bad;
  }
  // Each character is allowed, so the length of 65 alone causes the refusal.
  EXPECT_FALSE(valid_label(std::string(65, 'a')));
}

TEST(JsLiteral, EscapesEverythingThatCouldEndOrBendTheLiteral) {
  EXPECT_EQ(js_string_literal("main"), "\"main\"");
  EXPECT_EQ(js_string_literal("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(js_string_literal("line\nbreak\t\x01"), "\"line\\nbreak\\t\\u0001\"");
  // U+2028 and U+2029 count as line ends in JavaScript before ES2019 and would break a string
  // literal there, so they are written as escapes.
  EXPECT_EQ(js_string_literal("\xe2\x80\xa8\xe2\x80\xa9"), "\"\\u2028\\u2029\"");
  EXPECT_EQ(js_string_literal("caf\xc3\xa9 \xc2\xb7"), "\"caf\\u00e9 \\u00b7\"");
  EXPECT_EQ(js_string_literal("\");alert(1);(\""), "\"\\\");alert(1);(\\\"\"");
  // Invalid UTF-8 is replaced, never passed through.
  EXPECT_EQ(js_string_literal("\xff"), "\"\\ufffd\"");
  // Angle brackets and the slash stay as they are. The literal is meant for evaluated script and
  // does not suit text placed inside an HTML script element.
  EXPECT_EQ(js_string_literal("</script>"), "\"</script>\"");
}

}  // namespace
}  // namespace tkv
