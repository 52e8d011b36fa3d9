// File functions: attributes, folders, copies, deletion, wildcard listings,
// the temporary folder and handle-based reading and writing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "test_env.h"
#include "test_files.h"
#include "utils/TextConvert.h"
#include "win32/fileapi/fileapi.h"

using qvxtest::ReadFile;
using qvxtest::ScopedEnv;
using qvxtest::TempDir;
using qvxtest::WriteFile;

namespace {

// Collects the names FindFirstFileW and FindNextFileW return, in their order. When error is given
// it receives the last error either from the failed first call or from the call that ended the
// loop, so callers can tell a missing folder from an empty match, since both give an empty vector.
std::vector<std::wstring> List(const std::wstring& pattern, DWORD* error = nullptr) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(pattern.c_str(), &data);
  // No handle was opened, so there is nothing to close.
  if (find == INVALID_HANDLE_VALUE) {
    if (error) *error = GetLastError();
    return names;
  }
  // do-while because FindFirstFileW has already filled data with the first match.
  do {
    names.push_back(data.cFileName);
  } while (FindNextFileW(find, &data));
  // Taken before FindClose so that the code is the one that ended the listing.
  if (error) *error = GetLastError();
  EXPECT_TRUE(FindClose(find));
  return names;
}

}  // namespace

// The rows show that case is ignored and that '*.*' also matches names without a dot and the dot
// entries. '*.dmp' needs the name to end in .dmp. Each '?' takes exactly one character, so
// exam_20_12_26.log has too few digits. 'name.*' also matches plain 'name', and '*.' matches only
// names without a dot.
TEST(Wildcard, WindowsRulesIgnoringCase) {
  struct Case {
    const wchar_t* pattern;
    const wchar_t* name;
    bool match;
  } cases[] = {
      {L"*.*", L"EXCEP.LOG", true},    {L"*.*", L"noextension", true},
      {L"*.*", L".", true},            {L"*.*", L"..", true},
      {L"*", L"anything.x", true},     {L"*.dmp", L"20210105_090703.dmp", true},
      {L"*.dmp", L"crash.DMP", true},  {L"*.dmp", L"crash.dmp.bak", false},
      {L"*.dmp", L".", false},         {L"*.dmp", L"..", false},
      {L"*.log", L"exam_2020_12_26.log", true},
      {L"exam_????_??_??.log", L"exam_2020_12_26.log", true},
      {L"exam_????_??_??.log", L"exam_20_12_26.log", false},
      {L"a*b*c", L"aXXbYYc", true},    {L"a*b*c", L"aXXbYY", false},
      {L"name.*", L"name", true},      {L"name.*", L"name.txt", true},
      {L"*.", L"README", true},        {L"*.", L"read.me", false},
      {L"report.txt", L"REPORT.TXT", true},
  };
  for (const Case& c : cases) {
    // Names are converted to UTF-8 only so that a failure message can print them.
    EXPECT_EQ(win32::MatchesWildcard(c.pattern, c.name), c.match)
        << WideToUtf8(c.pattern) << " vs " << WideToUtf8(c.name);
  }
}

// Files are created out of name order; the listing must still come back sorted by name after the
// two dot entries.
TEST(FindFiles, DotEntriesFirstThenNamesInOrder) {
  TempDir dir;
  WriteFile(dir.Sub("b.dmp"), "2");
  WriteFile(dir.Sub("A.dmp"), "1");
  WriteFile(dir.Sub("c.log"), "3");
  // A folder is added to show that '*.*' lists folders along with files.
  mkdir(dir.Sub("sub").c_str(), 0755);

  std::vector<std::wstring> all = List(dir.wpath() + L"/*.*");
  // Six entries: the two dot entries, three files and the folder.
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[0], L".");
  EXPECT_EQ(all[1], L"..");
  EXPECT_EQ(all[2], L"A.dmp");
  EXPECT_EQ(all[3], L"b.dmp");
  EXPECT_EQ(all[4], L"c.log");
  EXPECT_EQ(all[5], L"sub");

  // '*.dmp' leaves out the dot entries, c.log and the folder.
  std::vector<std::wstring> dumps = List(dir.wpath() + L"/*.dmp");
  EXPECT_EQ(dumps, (std::vector<std::wstring>{L"A.dmp", L"b.dmp"}));
}

TEST(FindFiles, AttributesAndSizes) {
  TempDir dir;
  WriteFile(dir.Sub("data.bin"), std::string(1234, 'x'));
  mkdir(dir.Sub("folder").c_str(), 0755);
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((dir.wpath() + L"/data.bin").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  // 1234 bytes fits in the low size word, so the high word is not checked.
  EXPECT_EQ(data.nFileSizeLow, 1234u);
  EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  FindClose(find);
  // A wildcard in the last component finds the folder, and its directory bit is set.
  find = FindFirstFileW((dir.wpath() + L"/fold*").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_NE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  FindClose(find);
}

TEST(FindFiles, MissingFolderAndNoMatch) {
  TempDir dir;
  DWORD error = 0;
  EXPECT_TRUE(List(dir.wpath() + L"/missing/*.*", &error).empty());
  // A missing folder gives ERROR_PATH_NOT_FOUND; an existing folder with no match, below, gives
  // ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
  EXPECT_TRUE(List(dir.wpath() + L"/*.dmp", &error).empty());
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
  // A handle value FindFirstFileW never returned is refused.
  EXPECT_FALSE(FindClose(reinterpret_cast<HANDLE>(0x12345)));
}

TEST(Files, AttributesOfFilesFoldersAndMissingPaths) {
  TempDir dir;
  WriteFile(dir.Sub("EXCEP.LOG"), "x");
  EXPECT_NE(GetFileAttributesW((dir.wpath() + L"/EXCEP.LOG").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributesW(dir.wpath().c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(GetFileAttributesW((dir.wpath() + L"/nothing").c_str()), INVALID_FILE_ATTRIBUTES);
  // The failed lookup also sets the last error.
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Files, CreateDirectoryNeedsItsParent) {
  TempDir dir;
  // Missing parents are not created along the way; the call fails until data exists.
  EXPECT_FALSE(CreateDirectoryW((dir.wpath() + L"/data/tmp").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_TRUE(CreateDirectoryW((dir.wpath() + L"/data").c_str(), nullptr));
  // A second create of the same folder fails with ERROR_ALREADY_EXISTS rather than succeeding
  // quietly.
  EXPECT_FALSE(CreateDirectoryW((dir.wpath() + L"/data").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(CreateDirectoryW((dir.wpath() + L"/data/tmp").c_str(), nullptr));
}

TEST(Files, CopyOverwritesOrRefusesAndNeverEmptiesItsSource) {
  TempDir dir;
  WriteFile(dir.Sub("src"), "new content");
  WriteFile(dir.Sub("dst"), "old content that is longer");
  std::wstring src = dir.wpath() + L"/src", dst = dir.wpath() + L"/dst";

  // bFailIfExists TRUE refuses an existing target and leaves its content as it was.
  EXPECT_FALSE(CopyFileW(src.c_str(), dst.c_str(), TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(ReadFile(dir.Sub("dst")), "old content that is longer");

  // The target was longer than the source, so reading back exactly "new content" shows that the
  // old tail is gone.
  EXPECT_TRUE(CopyFileW(src.c_str(), dst.c_str(), FALSE));
  EXPECT_EQ(ReadFile(dir.Sub("dst")), "new content");

  // Copying a file onto itself fails, and the source still holds its content rather than being
  // emptied.
  EXPECT_FALSE(CopyFileW(src.c_str(), src.c_str(), FALSE));
  EXPECT_EQ(ReadFile(dir.Sub("src")), "new content");

  EXPECT_FALSE(CopyFileW((dir.wpath() + L"/missing").c_str(), dst.c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Files, DeleteRemovesFilesNotFolders) {
  TempDir dir;
  WriteFile(dir.Sub("f"), "x");
  mkdir(dir.Sub("d").c_str(), 0755);
  EXPECT_TRUE(DeleteFileW((dir.wpath() + L"/f").c_str()));
  EXPECT_EQ(GetFileAttributesW((dir.wpath() + L"/f").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(DeleteFileW((dir.wpath() + L"/f").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(DeleteFileW((dir.wpath() + L"/d").c_str()));
  // Deleting a folder is refused with ERROR_ACCESS_DENIED and leaves it in place.
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(Files, TempPathEndsWithSeparatorAndFollowsTmpdir) {
  TempDir dir;
  wchar_t buffer[4096];
  {
    // TMPDIR is used as given, with a separator added at the end.
    ScopedEnv tmp("TMPDIR", dir.path().c_str());
    DWORD n = GetTempPathW(4096, buffer);
    EXPECT_EQ(std::wstring(buffer, n), dir.wpath() + L"/");
    // Too small: the needed size with its NUL.
    EXPECT_EQ(GetTempPathW(3, buffer), n + 1);
  }
  {
    // With TMPDIR unset the path falls back to /tmp/.
    ScopedEnv tmp("TMPDIR", nullptr);
    DWORD n = GetTempPathW(4096, buffer);
    EXPECT_EQ(std::wstring(buffer, n), L"/tmp/");
  }
  {
    // A TMPDIR naming a folder that does not exist also falls back to /tmp/.
    ScopedEnv tmp("TMPDIR", (dir.path() + "/missing").c_str());
    DWORD n = GetTempPathW(4096, buffer);
    EXPECT_EQ(std::wstring(buffer, n), L"/tmp/");
  }
}

// A fresh folder per test and the path of a file in it that does not exist yet.
class FileHandleTest : public ::testing::Test {
 protected:
  // Gives the file the content "hello world".
  void WriteHelloWorld() {
    // OPEN_ALWAYS creates the file when it is missing. The ASSERTs here only leave this helper, so
    // callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test.
    HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, "hello world", 11, &written, nullptr));
    ASSERT_EQ(written, 11u);
    CloseHandle(file);
  }

  // Declared before path_, which is built from it, so it must stay first for path_ to be
  // initialised from a made folder.
  TempDir dir_;
  std::wstring path_ = dir_.wpath() + L"/tmpFile";
};

TEST_F(FileHandleTest, OpenExistingOfAMissingFileFails) {
  HANDLE missing = CreateFileW(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(missing, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FileHandleTest, OpenAlwaysCreatesAWritableFileAndAClosedHandleIsStale) {
  HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // ERROR_SUCCESS after OPEN_ALWAYS means the file was created, in contrast to
  // ERROR_ALREADY_EXISTS when it was opened.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(file, "hello world", 11, &written, nullptr));
  EXPECT_EQ(written, 11u);
  // The size seen through the same handle includes the bytes just written.
  EXPECT_EQ(GetFileSize(file, nullptr), 11u);
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_FALSE(CloseHandle(file));  // a stale handle is refused, not reused
}

// OPEN_ALWAYS keeps the content and says it existed.
TEST_F(FileHandleTest, OpenAlwaysOfAnExistingFileKeepsItsContent) {
  ASSERT_NO_FATAL_FAILURE(WriteHelloWorld());
  HANDLE file = CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // SetFilePointer returns the new position. Byte 6 of "hello world" is the start of "world", so a
  // 32-byte read returns only the 5 bytes left.
  EXPECT_EQ(SetFilePointer(file, 6, nullptr, FILE_BEGIN), 6u);
  char buffer[32] = {};
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(file, buffer, sizeof(buffer), &read, nullptr));
  EXPECT_EQ(std::string(buffer, read), "world");
  CloseHandle(file);
}

TEST_F(FileHandleTest, CreateNewRefusesAnExistingFile) {
  ASSERT_NO_FATAL_FAILURE(WriteHelloWorld());
  // CREATE_NEW fails on an existing file with ERROR_FILE_EXISTS.
  EXPECT_EQ(CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
}

TEST_F(FileHandleTest, CreateAlwaysEmptiesAnExistingFile) {
  ASSERT_NO_FATAL_FAILURE(WriteHelloWorld());
  HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // CREATE_ALWAYS truncates the existing file to 0 bytes, yet still reports ERROR_ALREADY_EXISTS.
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(GetFileSize(file, nullptr), 0u);
  CloseHandle(file);
}

TEST_F(FileHandleTest, FoldersAndMissingParentsAreNotOpenedAsFiles) {
  // A folder path is not opened as a file.
  EXPECT_EQ(CreateFileW(dir_.wpath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  // A missing parent makes even CREATE_ALWAYS fail, with ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(CreateFileW((dir_.wpath() + L"/no/such").c_str(), GENERIC_WRITE, 0, nullptr,
                        CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}
