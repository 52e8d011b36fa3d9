// The client information the renderer hands to the page, on a display of
// 1920 by 1080.
#include <gtest/gtest.h>

#include "utils/JsonToString.h"
#include "app/Detector.h"
#include "utils/SystemInfo.h"
#include "utils/TextConvert.h"

// jsoncpp keeps object members sorted by key, so the list must be exactly these four names in this
// order, with nothing else added.
TEST(BuildClientInfo, FillsTheFourMembersAsText) {
  Json::Value info;
  EXPECT_TRUE(BuildClientInfo(info));
  ASSERT_TRUE(info.isObject());
  EXPECT_EQ(info.getMemberNames(),
            (std::vector<std::string>{"clientVer", "mac", "os", "resolution"}));
  for (const std::string& key : info.getMemberNames()) {
    EXPECT_TRUE(info[key].isString()) << key;
  }
  EXPECT_EQ(info["resolution"].asString(), "1920x1080");
  std::string mac;
  // When no MAC address can be read, "mac" is still present as an empty string; when one is read
  // it is 12 characters long.
  if (GetMacAddress(mac)) {
    EXPECT_EQ(info["mac"].asString(), mac);
    EXPECT_EQ(mac.size(), 12u);
  } else {
    EXPECT_EQ(info["mac"].asString(), "");
  }
  EXPECT_EQ(info["clientVer"].asString(), WideToUtf8(GetAppVersion()));
  EXPECT_EQ(info["os"].asString(), AnsiToUtf8(GetOsVersionText()));
  EXPECT_FALSE(info["os"].asString().empty());

  // The page receives it compact, keys in order.
  std::string text = JsonToString(info);
  // rfind with position 0 tests for a prefix. Together with the suffix check, this shows there are
  // no spaces after separators and that "resolution" comes last.
  EXPECT_EQ(text.rfind("{\"clientVer\":", 0), 0u) << text;
  EXPECT_NE(text.find(",\"resolution\":\"1920x1080\"}"), std::string::npos) << text;
}

TEST(BuildClientInfo, KeepsOtherMembersOfTheValue) {
  Json::Value info;
  info["extra"] = 5;
  BuildClientInfo(info);
  EXPECT_EQ(info["extra"].asInt(), 5);
  // Five members: the four filled ones plus "extra", so BuildClientInfo adds to the value and does
  // not clear it.
  EXPECT_EQ(info.size(), 5u);
}
