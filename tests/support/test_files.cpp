/*
 * Helpers for temporary folders and whole-file reads and writes. Folders are made by mkdtemp under
 * TMPDIR, or /tmp when TMPDIR is unset or empty. A TempDir deletes its tree when destroyed, and
 * ProcessTempDir keeps its TempDirs alive until the process exits.
 */
#include "test_files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

#include "win32/base/codepage.h"

namespace qvxtest {

namespace fs = std::filesystem;

std::string MakeTempDir(const std::string& tag) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/qvx-" + tag + "-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so on success `pattern` already holds the new folder's
  // path; on failure the empty result makes the TempDir constructor throw.
  return mkdtemp(&pattern[0]) != nullptr ? pattern : std::string();
}

std::string ProcessTempDir(const std::string& tag) {
  // Destroyed with the other statics when the process ends.
  static std::vector<std::unique_ptr<TempDir>> kept;
  kept.push_back(std::make_unique<TempDir>(tag));
  return kept.back()->path();
}

TempDir::TempDir(const std::string& tag) : path_(MakeTempDir(tag)) {
  if (path_.empty()) throw std::runtime_error("mkdtemp failed");
}

TempDir::~TempDir() { RemoveTree(path_); }

std::wstring TempDir::wpath() const { return win32::Utf8ToWide(path_); }

// A missing or unreadable file gives an empty string, with no error reported.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& content) {
  std::error_code ignored;
  fs::path parent = fs::path(path).parent_path();
  // Creating the parent folders first lets a test write a nested path in one call; failures are
  // ignored here and only show up as nothing being written.
  if (!parent.empty()) fs::create_directories(parent, ignored);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

void MakeDirs(const std::string& path) { fs::create_directories(path); }

void RemoveTree(const std::string& path) {
  std::error_code ignored;
  // Folders made read-only by a test must be writable again to be removed.
  for (auto it = fs::recursive_directory_iterator(path, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  // The top folder is not visited by the iterator, so it is made writable separately before
  // remove_all.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path, ignored);
}

}  // namespace qvxtest
