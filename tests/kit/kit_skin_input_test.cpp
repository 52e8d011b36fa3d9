// Broken skins are refused or clamped with a logged error, never a crash or
// a hang: a second top-level element, nesting too deep, a named colour that
// is not a colour, includes that loop, and files that are not regular files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "kit/ui/skin_builder.h"
#include "kit_test_wnd.h"

using namespace kit_test;

namespace {

// A temporary folder of skin files.
class SkinFolder {
 public:
  SkinFolder() {
    gchar* dir = g_dir_make_tmp("skin-input-XXXXXX", nullptr);
    path_ = dir;
    g_free(dir);
  }
  ~SkinFolder() {
    for (const auto& name : files_) unlink((path_ + "/" + name).c_str());
    rmdir(path_.c_str());
  }
  std::wstring Write(const std::string& name, const std::string& text) {
    std::ofstream(path_ + "/" + name, std::ios::binary) << text;
    files_.push_back(name);
    return Path(name);
  }
  std::wstring Fifo(const std::string& name) {
    mkfifo((path_ + "/" + name).c_str(), 0600);
    files_.push_back(name);
    return Path(name);
  }
  std::wstring Path(const std::string& name) const { return win32::Utf8ToWide(path_ + "/" + name); }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

std::string Nested(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "<VBox>";
  for (int i = 0; i < depth; ++i) text += "</VBox>";
  return text;
}

TEST(SkinParse, OneRootElementOfBoundedDepth) {
  // The second root used to become a freed node its children were added to.
  EXPECT_EQ(ui::ParseXml("<Window/><VBox><Label/></VBox>"), nullptr);
  EXPECT_EQ(ui::ParseXml("<Window><VBox/></Window><Window/>"), nullptr);
  std::unique_ptr<ui::XmlNode> one = ui::ParseXml("<?xml version=\"1.0\"?><Window><VBox/></Window>");
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->children.size(), 1u);
  EXPECT_NE(ui::ParseXml(Nested(static_cast<int>(ui::kMaxSkinDepth))), nullptr);
  EXPECT_EQ(ui::ParseXml(Nested(100000)), nullptr);
}

TEST(SkinParse, NamedColoursMustNameAColourValue) {
  ui::GlobalResources::AddColor(L"red", L"#FFFF0000");
  ui::GlobalResources::AddColor(L"x", L"y");      // one character: used to throw
  ui::GlobalResources::AddColor(L"loop", L"red");  // a name, not a value
  EXPECT_EQ(ui::ParseColor(L"red"), 0xFFFF0000u);
  EXPECT_EQ(ui::ParseColor(L"#00FF00"), 0xFF00FF00u);
  EXPECT_EQ(ui::ParseColor(L"x"), 0u);
  EXPECT_EQ(ui::ParseColor(L"loop"), 0u);
  EXPECT_EQ(ui::ParseColor(L"0"), 0u);
  EXPECT_EQ(ui::ParseColor(L"#"), 0xFF000000u);
}

TEST_F(KitWindowTest, IncludesThatLoopAreCutAndTheRestIsBuilt) {
  SkinFolder folder;
  folder.Write("self.xml", "<VBox><Include source=\"self.xml\"/><Label name=\"self_label\"/></VBox>");
  folder.Write("a.xml", "<VBox><Include source=\"b.xml\"/><Label name=\"a_label\"/></VBox>");
  folder.Write("b.xml", "<VBox><Include source=\"a.xml\"/><Label name=\"b_label\"/></VBox>");
  folder.Write("host.xml",
               "<Window><Include source=\"self.xml\"/><Include source=\"a.xml\"/></Window>");
  TestWnd* window = Open();
  auto* box = Find<ui::VBox>(window, L"fill_box");
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(ui::GlobalResources::FillBoxFromXml(box, folder.Path("host.xml")));
  RunFor(50);
  EXPECT_NE(window->ControlByName(L"self_label"), nullptr);
  EXPECT_NE(window->ControlByName(L"a_label"), nullptr);
  EXPECT_NE(window->ControlByName(L"b_label"), nullptr);
  // The skin file itself, included from within, is cut too.
  folder.Write("outer.xml", "<Window><Include source=\"outer.xml\"/><Label name=\"outer_label\"/></Window>");
  ASSERT_TRUE(ui::GlobalResources::FillBoxFromXml(box, folder.Path("outer.xml")));
  EXPECT_NE(window->ControlByName(L"outer_label"), nullptr);
  window->CloseWithCode(1);
}

TEST_F(KitWindowTest, SkinFilesThatAreNotRegularFilesAreRefused) {
  SkinFolder folder;
  std::wstring fifo = folder.Fifo("fifo.xml");  // would block the start for ever
  folder.Write("includes_fifo.xml", "<Window><Include source=\"fifo.xml\"/><Label name=\"after_fifo\"/></Window>");
  folder.Write("big.xml", "<Window>" + std::string(ui::kMaxSkinFileSize, ' ') + "</Window>");
  TestWnd* window = Open();
  auto* box = Find<ui::VBox>(window, L"fill_box");
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(ui::GlobalResources::FillBoxFromXml(box, fifo));
  EXPECT_FALSE(ui::GlobalResources::FillBoxFromXml(box, L"/dev/zero"));  // endless
  EXPECT_FALSE(ui::GlobalResources::FillBoxFromXml(box, folder.Path("big.xml")));
  ASSERT_TRUE(ui::GlobalResources::FillBoxFromXml(box, folder.Path("includes_fifo.xml")));
  EXPECT_NE(window->ControlByName(L"after_fifo"), nullptr);
  window->CloseWithCode(1);
}

}  // namespace
