/*
 * Tests the token splitting helpers. SplitString trims whitespace around each token, keeps empty
 * tokens between delimiters, drops a trailing empty one and accepts multi-character delimiters.
 * NextToken takes one token off the front of a string. SplitVersionString splits on dots, skips
 * empty parts and treats null as empty.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utils/TextSplit.h"

namespace {

using Tokens = std::vector<std::string>;

TEST(TextSplit, SplitStringCases) {
  struct Case {
    std::string text;
    std::string delimiter;
    Tokens expected;
  };
  const Case cases[] = {
      {"a,b", ",", {"a", "b"}},
      {"a,", ",", {"a"}},
      {",a", ",", {"", "a"}},
      {"a,,b", ",", {"a", "", "b"}},
      {" a , b ", ",", {"a", "b"}},
      {"a, \t ,b", ",", {"a", "", "b"}},
      {"", ",", {}},
      {"one", ",", {"one"}},
      {"k==v==w", "==", {"k", "v", "w"}},
      {"\x1E" "x\x1F", ",", {"\x1E" "x\x1F"}},  // 0x1E and 0x1F are kept
      {"\xE4\xB8\xAD ,b", ",", {"\xE4\xB8\xAD", "b"}},
  };
  // Trimming removes spaces and tabs, so " \t " between commas gives an empty token, while bytes
  // 0x1E, 0x1F and non-ASCII bytes stay.
  for (const Case& c : cases) EXPECT_EQ(SplitString(c.text, c.delimiter), c.expected) << c.text;
}

TEST(TextSplit, NextTokenReportsAnEmptyRest) {
  std::string rest;
  std::string token = "stale";
  // With nothing left, NextToken returns false and clears the token instead of leaving the stale
  // value.
  EXPECT_FALSE(NextToken(rest, ",", token));
  EXPECT_EQ(token, "");
  rest = "x , y";
  EXPECT_TRUE(NextToken(rest, ",", token));
  EXPECT_EQ(token, "x");
  // rest keeps only what follows the delimiter, trimmed like the token.
  EXPECT_EQ(rest, "y");
}

TEST(TextSplit, CookieLineSplitsAtTabs) {
  Tokens fields = SplitString("#HttpOnly_.exam.cn\tTRUE\t/\tFALSE\t0\tJSESSIONID\tabc", "\t");
  EXPECT_EQ(fields, (Tokens{"#HttpOnly_.exam.cn", "TRUE", "/", "FALSE", "0", "JSESSIONID", "abc"}));
}

TEST(TextSplit, VersionStringSkipsEmptyParts) {
  using W = std::vector<std::wstring>;
  EXPECT_EQ(SplitVersionString(L"1.1.5.58"), (W{L"1", L"1", L"5", L"58"}));
  EXPECT_EQ(SplitVersionString(L"1..2.3"), (W{L"1", L"2", L"3"}));
  EXPECT_EQ(SplitVersionString(L"2.0"), (W{L"2", L"0"}));
  EXPECT_EQ(SplitVersionString(L""), W{});
  EXPECT_EQ(SplitVersionString(nullptr), W{});
}

}  // namespace
