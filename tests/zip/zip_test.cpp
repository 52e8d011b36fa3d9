/*
 * These tests check ZipFileUtil::AddFile and AddFiles by reading the resulting archive back with
 * libzip. ReadArchive maps each stored entry name to its content and compression method. Each test
 * works in a fresh temporary folder that TearDown removes. The tests check that entries are stored
 * under the bare file name, that adding the same name again replaces the entry, and that AddFiles
 * adds a batch all or nothing. They also check that each failure throws ZipError and leaves the
 * existing archive byte-for-byte as it was, with no ".tmp" file beside it.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "test_files.h"
#include "zip/ZipFileUtil.h"

namespace {

// An archive that cannot be opened records a failure and yields an empty map. Each content buffer
// is sized from the entry's uncompressed size.
std::map<std::string, std::pair<std::string, int>> ReadArchive(const std::string& path) {
  std::map<std::string, std::pair<std::string, int>> entries;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  EXPECT_NE(archive, nullptr);
  if (archive == nullptr) return entries;
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
    std::string content(static_cast<size_t>(st.size), '\0');
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    EXPECT_NE(file, nullptr);
    if (file != nullptr) {
      zip_fread(file, &content[0], st.size);
      zip_fclose(file);
    }
    // Keyed by stored name: an entry added from a full path appears as, for example, "EXCEP.LOG".
    entries[st.name] = {content, st.comp_method};
  }
  zip_close(archive);
  return entries;
}

class ZipTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = qvxtest::MakeTempDir("zip"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

}  // namespace

TEST_F(ZipTest, CreatesThenExtendsTheArchiveWithDeflatedEntries) {
  const std::string archive = dir_ + "/out/log.zip";
  std::filesystem::create_directories(dir_ + "/out");
  qvxtest::WriteFile(dir_ + "/EXCEP.LOG", std::string(5000, 'e'));
  qvxtest::WriteFile(dir_ + "/day.log", "line\r\n");

  ZipFileUtil::AddFile(archive, dir_ + "/EXCEP.LOG", DeflateMethod::Create());
  ZipFileUtil::AddFile(archive, dir_ + "/day.log", DeflateMethod::Create());

  auto entries = ReadArchive(archive);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries["EXCEP.LOG"].first, std::string(5000, 'e'));
  EXPECT_EQ(entries["EXCEP.LOG"].second, ZIP_CM_DEFLATE);
  EXPECT_EQ(entries["day.log"].first, "line\r\n");
  // A successful add leaves no ".tmp" file beside the archive.
  EXPECT_FALSE(std::filesystem::exists(archive + ".tmp"));

  // The same name again replaces the entry.
  qvxtest::WriteFile(dir_ + "/day.log", "newer");
  ZipFileUtil::AddFile(archive, dir_ + "/day.log", DeflateMethod::Create());
  entries = ReadArchive(archive);
  EXPECT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries["day.log"].first, "newer");
}

TEST_F(ZipTest, FailuresThrowAndLeaveTheArchiveWhole) {
  const std::string archive = dir_ + "/log.zip";
  qvxtest::WriteFile(dir_ + "/a.txt", "a");
  ZipFileUtil::AddFile(archive, dir_ + "/a.txt", DeflateMethod::Create());
  const std::string before = qvxtest::ReadFile(archive);

  // Each of these throws: a missing source, a folder as source, and an archive inside a folder
  // that does not exist. The archive bytes must still equal the saved copy afterwards.
  EXPECT_THROW(ZipFileUtil::AddFile(archive, dir_ + "/missing.txt", DeflateMethod::Create()), ZipError);
  EXPECT_THROW(ZipFileUtil::AddFile(archive, dir_, DeflateMethod::Create()), ZipError);
  EXPECT_THROW(ZipFileUtil::AddFile(dir_ + "/no/such/dir/x.zip", dir_ + "/a.txt", DeflateMethod::Create()),
               ZipError);
  EXPECT_EQ(qvxtest::ReadFile(archive), before);
  EXPECT_FALSE(std::filesystem::exists(archive + ".tmp"));

  qvxtest::WriteFile(dir_ + "/broken.zip", "this is no zip archive");
  // A file that is not an archive makes the add throw, and its contents stay as they were.
  EXPECT_THROW(ZipFileUtil::AddFile(dir_ + "/broken.zip", dir_ + "/a.txt", DeflateMethod::Create()), ZipError);
  EXPECT_EQ(qvxtest::ReadFile(dir_ + "/broken.zip"), "this is no zip archive");
}

TEST_F(ZipTest, SeveralFilesInOnePassAllOrNothing) {
  const std::string archive = dir_ + "/log.zip";
  qvxtest::WriteFile(dir_ + "/old.log", "old");
  ZipFileUtil::AddFile(archive, dir_ + "/old.log", DeflateMethod::Create());
  std::vector<std::string> files;
  for (int i = 0; i < 30; ++i) {
    files.push_back(dir_ + "/day" + std::to_string(i) + ".log");
    // File i holds 1000 + i copies of the letter 'a' + i % 26, so day7.log is 1007 'h'.
    qvxtest::WriteFile(files.back(), std::string(1000 + i, static_cast<char>('a' + i % 26)));
  }
  qvxtest::WriteFile(dir_ + "/old.log", "replaced");
  // old.log, rewritten, joins the batch and replaces its earlier entry: 30 new entries plus 1
  // replaced makes 31.
  files.push_back(dir_ + "/old.log");
  ZipFileUtil::AddFiles(archive, files, DeflateMethod::Create());
  auto entries = ReadArchive(archive);
  ASSERT_EQ(entries.size(), 31u);
  EXPECT_EQ(entries["day7.log"].first, std::string(1007, 'h'));
  EXPECT_EQ(entries["day7.log"].second, ZIP_CM_DEFLATE);
  EXPECT_EQ(entries["old.log"].first, "replaced");

  // One unreadable file: nothing of the batch goes in.
  const std::string before = qvxtest::ReadFile(archive);
  qvxtest::WriteFile(dir_ + "/new.log", "new");
  // One missing file aborts the whole batch, so new.log is not added either.
  EXPECT_THROW(ZipFileUtil::AddFiles(archive, {dir_ + "/new.log", dir_ + "/missing.log"},
                                     DeflateMethod::Create()),
               ZipError);
  EXPECT_EQ(qvxtest::ReadFile(archive), before);
  EXPECT_FALSE(std::filesystem::exists(archive + ".tmp"));
}
