// Adding one file on disk to a zip archive on disk.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// How an entry is compressed.
class CompressionMethod {
 public:
  virtual ~CompressionMethod() = default;
  // The zip method id of the entry (8 = deflate).
  virtual int MethodId() const = 0;
  // Compression level, 0 for the library's default.
  virtual unsigned Level() const { return 0; }
};

class DeflateMethod : public CompressionMethod {
 public:
  static std::shared_ptr<DeflateMethod> Create() { return std::make_shared<DeflateMethod>(); }
  int MethodId() const override { return 8; }
};

class ZipError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ZipFileUtil {
 public:
  // Adds `filePath` to `archivePath` (created when missing) under the part
  // of the path after its last "/", replacing an entry of that name; no
  // password. The archive is written to archivePath + ".tmp" and renamed
  // over the old one, so a failure leaves the old archive whole. Throws
  // ZipError on failure.
  static void AddFile(const std::string& archivePath, const std::string& filePath,
                      std::shared_ptr<CompressionMethod> method);
  // AddFile for several files in one pass: the archive is rewritten once,
  // so the cost follows the archive's size, not its size times the number
  // of files. All or nothing: a failure leaves the old archive whole.
  static void AddFiles(const std::string& archivePath, const std::vector<std::string>& filePaths,
                       std::shared_ptr<CompressionMethod> method);
};
