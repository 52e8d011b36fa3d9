/*
 * Adds files to a zip archive with libzip without touching the original until the end. AddFile
 * passes a one-element list to AddFiles, which checks every input first, copies any existing
 * archive to a .tmp file, adds all entries there and renames the result over the original. Any
 * failure after the copy deletes the temporary file and throws ZipError.
 */
#include "zip/ZipFileUtil.h"

#include <sys/stat.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>

namespace {

std::string EntryName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// The copy is binary and truncates the destination; failing to open either file or to write
// throws.
void CopyWhole(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!in || !out) throw ZipError("cannot copy " + from + " to " + to);
  out << in.rdbuf();
  out.flush();
  if (!out) throw ZipError("cannot write " + to);
}

std::string ArchiveError(zip_t* archive) {
  const char* text = archive != nullptr ? zip_strerror(archive) : nullptr;
  return text != nullptr ? text : "unknown error";
}

}  // namespace

void ZipFileUtil::AddFile(const std::string& archivePath, const std::string& filePath,
                          std::shared_ptr<CompressionMethod> method) {
  AddFiles(archivePath, std::vector<std::string>{filePath}, std::move(method));
}

void ZipFileUtil::AddFiles(const std::string& archivePath,
                           const std::vector<std::string>& filePaths,
                           std::shared_ptr<CompressionMethod> method) {
  // All inputs are checked before anything on disk changes, so a bad path leaves no temporary
  // file.
  if (!method) throw ZipError("no compression method");
  for (const std::string& filePath : filePaths) {
    if (EntryName(filePath).empty()) throw ZipError("no entry name in " + filePath);
    struct stat info {};
    if (::stat(filePath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      throw ZipError("cannot read " + filePath + ": " + std::strerror(errno));
    }
  }

  const std::string temp = archivePath + ".tmp";
  // Clearing a leftover temporary file makes ZIP_CREATE start from the fresh copy, or from an
  // empty archive when none exists.
  std::remove(temp.c_str());
  if (Exists(archivePath)) CopyWhole(archivePath, temp);

  int error = 0;
  zip_t* archive = zip_open(temp.c_str(), ZIP_CREATE, &error);
  if (archive == nullptr) {
    zip_error_t details;
    // zip_open reports failure only as a code, which is turned into text through a zip_error_t.
    zip_error_init_with_code(&details, error);
    std::string text = zip_error_strerror(&details);
    zip_error_fini(&details);
    std::remove(temp.c_str());
    throw ZipError("cannot open " + temp + ": " + text);
  }

  // Discards the pending changes and removes the temporary file before throwing, so the original
  // archive is left as it was.
  auto fail = [&](const std::string& what) {
    std::string text = what + ": " + ArchiveError(archive);
    zip_discard(archive);
    std::remove(temp.c_str());
    throw ZipError(text);
  };

  for (const std::string& filePath : filePaths) {
    const std::string entry = EntryName(filePath);
    // Start 0 and length -1 take the whole file; libzip reads its contents when the archive is
    // closed.
    zip_source_t* source = zip_source_file(archive, filePath.c_str(), 0, -1);
    if (source == nullptr) fail("cannot read " + filePath);
    zip_int64_t index =
        zip_file_add(archive, entry.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_GUESS);
    if (index < 0) {
      // A source that zip_file_add rejects still belongs to the caller and must be freed here; on
      // success the archive owns it.
      zip_source_free(source);
      fail("cannot add " + entry);
    }
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                 static_cast<zip_int32_t>(method->MethodId()),
                                 method->Level()) != 0) {
      fail("cannot compress " + entry);
    }
  }
  // Closing writes the archive, and this is when the input files are actually read.
  if (zip_close(archive) != 0) fail("cannot write " + temp);

  if (std::rename(temp.c_str(), archivePath.c_str()) != 0) {
    // errno is saved first because the remove below may overwrite it.
    int saved = errno;
    std::remove(temp.c_str());
    throw ZipError("cannot replace " + archivePath + ": " + std::strerror(saved));
  }
}
