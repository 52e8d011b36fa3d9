// A recording when no converter lies beside the executable.
#include "page_media_fixture.h"

namespace mediatest {
namespace {

TEST_F(PageMediaTest, WithoutTheConverterTheRecordingRepliesConverFailedAndIsDeleted) {
  PreviewAndPush();
  Reply reply = CallAndWait(&BrowseFun::startRecord, R"({"secend":1,"countdown":3,"flvOrMp4":true})", 30000);
  EXPECT_FALSE(reply.flag);
  EXPECT_EQ(reply.json["code"].asInt(), -1);
  EXPECT_EQ(reply.json["message"].asString(), "conver failed");
  EXPECT_TRUE(FilesBelow(temp_.path()).empty());
}

}  // namespace
}  // namespace mediatest
