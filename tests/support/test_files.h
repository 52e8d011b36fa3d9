// Temporary folders and whole-file reads and writes for tests.
#pragma once

#include <string>

namespace qvxtest {

// A fresh folder $TMPDIR/qvx-<tag>-XXXXXX (/tmp without TMPDIR); empty when
// it cannot be made. The caller removes it.
std::string MakeTempDir(const std::string& tag = "test");

// A fresh folder that is removed with its content when the test process
// ends. Throws when it cannot be made.
std::string ProcessTempDir(const std::string& tag = "test");

// A fresh folder removed with its content (read-only folders included) when
// the object goes. Throws when it cannot be made.
class TempDir {
 public:
  explicit TempDir(const std::string& tag = "test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::wstring wpath() const;
  std::string Sub(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// Replaces the file, making its folder first when missing.
void WriteFile(const std::string& path, const std::string& content);
void MakeDirs(const std::string& path);
// Removes a folder with its content, making read-only folders writable first.
void RemoveTree(const std::string& path);

}  // namespace qvxtest
