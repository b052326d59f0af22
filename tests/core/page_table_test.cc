// SPDX-License-Identifier: MIT
// The embedded page table of the shipped executable.

#include "core/page_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tkv {
namespace {

TEST(PageTable, EveryPageIsPresentWithItsContentType) {
  const std::pair<const char*, const char*> expected[] = {
      {"/index.html", "text/html"},
      {"/main.js", "text/javascript"},
      {"/store.js", "text/javascript"},
      {"/styles.css", "text/css"},
  };
  for (const auto& [path, type] : expected) {
    const auto* e = find_page(embedded_pages(), path);
    // An assertion rather than an expectation, because the next line dereferences the pointer.
    ASSERT_NE(e, nullptr) << path;
    EXPECT_EQ(e->content_type, type) << path;
  }
  for (const auto& e : embedded_pages()) {
    const auto body = decompress(e);
    ASSERT_TRUE(body.has_value()) << e.path;
    EXPECT_EQ(body->size(), e.size) << e.path;
    EXPECT_EQ(e.content_type, content_type_for(e.path));
    // Compression may add a little to a tiny page but less than 16 bytes: a 10-byte page may take
    // up to 25.
    EXPECT_LT(e.compressed.size(), e.size + 16) << e.path;
  }
  // Both dereferences rely on the loops above, which end the test if this page is missing or does
  // not decompress.
  const auto index = decompress(*find_page(embedded_pages(), "/index.html"));
  EXPECT_NE(index->find("<html"), std::string::npos);
}

// The lookup compares the path as it stands. It does not fold case, resolve dots, decode percent
// escapes or cut off a query, so each variant of a listed path here finds nothing.
TEST(PageTable, OnlyExactTablePathsAreFound) {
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
  const PageEntry bad{good.path, good.content_type, junk, good.size};
  EXPECT_FALSE(decompress(bad).has_value());
  // The data is intact but the declared size is one byte too large, so decompress must also check
  // the length it produced.
  const PageEntry wrong_size{good.path, good.content_type, good.compressed, good.size + 1};
  EXPECT_FALSE(decompress(wrong_size).has_value());
}

}  // namespace
}  // namespace tkv
