/*
 * Checks two log text helpers. MaskLogSecrets replaces the value of certain JSON members with six
 * asterisks, but leaves null, empty and non-member mentions as they are. LogExcerpt cuts text
 * beyond a byte limit (4096 when none is given) on a UTF-8 character boundary and notes the full
 * size.
 */
#include <gtest/gtest.h>

#include <string>

#include "log/LogText.h"

namespace {

TEST(LogText, SecretMembersAreMasked) {
  struct Case {
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {R"({"token":"abc123","userId":"100001"})", R"({"token":"******","userId":"100001"})"},
      {R"({"token" : 12345, "sessionId":"s1"})", R"({"token" : ******, "sessionId":"******"})"},
      {R"({"verifyCode":  987654})", R"({"verifyCode":  ******})"},
      {R"({"token":"a\"b","t":"x"})", R"({"token":"******","t":"x"})"},
      {R"({"token":null,"token2":"kept"})", R"({"token":null,"token2":"kept"})"},
      {R"({"token":""})", R"({"token":""})"},
      {R"(token is not a member: "token")", R"(token is not a member: "token")"},
      {R"({"token":"cut inside)", R"({"token":"******)"},
      {"", ""},
  };
  // Only the exact quoted member name followed by a colon is masked, so "token2" keeps its value.
  for (const Case& c : cases) EXPECT_EQ(MaskLogSecrets(c.text), c.shown) << c.text;
}

TEST(LogText, LongTextsAreCutWithTheirFullSizeNoted) {
  EXPECT_EQ(LogExcerpt(std::string(4096, 'a')), std::string(4096, 'a'));
  EXPECT_EQ(LogExcerpt(std::string(4194304, 'a')), std::string(4096, 'a') + "...(4194304 bytes)");
  EXPECT_EQ(LogExcerpt("abcdef", 3), "abc...(6 bytes)");
  // A cut never splits a UTF-8 character ("考" is three bytes).
  EXPECT_EQ(LogExcerpt("考试考试", 4), "考...(12 bytes)");
  EXPECT_EQ(LogExcerpt("考试考试", 6), "考试...(12 bytes)");
  // A limit of 2 bytes is smaller than the 3-byte character, so no text is kept, only the size
  // note.
  EXPECT_EQ(LogExcerpt("考试考试", 2), "...(12 bytes)");
}

TEST(LogText, ASecretCutInHalfIsMaskedToo) {
  std::string text = R"({"token":")" + std::string(5000, 'S') + R"("})";
  // The prefix {"token":" is 10 bytes, plus 5000 S and the closing "} of 2 bytes, which makes
  // 5012. The value is masked even though the cut at 4096 removes its closing quote.
  EXPECT_EQ(LogExcerpt(text), R"({"token":"******...(5012 bytes))");
}

}  // namespace
