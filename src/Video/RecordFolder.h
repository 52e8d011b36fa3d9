// A folder of one recording's own in the temporary folder: made readable by
// the user alone, held under a lock for as long as this object lives, and
// removed with its files when it goes. A client that crashes or is killed
// leaves its folders unlocked; the next start removes them.
#pragma once

#include <memory>
#include <string>

class RecordFolder {
 public:
  // A new folder inside `parent`; null when none can be made.
  static std::unique_ptr<RecordFolder> Create(const std::wstring& parent);
  // Removes this user's recording folders inside `parent` that no running
  // client holds; answers how many went.
  static int RemoveStale(const std::wstring& parent);

  RecordFolder(const RecordFolder&) = delete;
  RecordFolder& operator=(const RecordFolder&) = delete;
  ~RecordFolder();

  const std::wstring& Path() const { return path_; }

 private:
  RecordFolder(std::wstring path, int lock_fd) : path_(std::move(path)), lock_fd_(lock_fd) {}

  std::wstring path_;
  int lock_fd_;  // the folder itself, open and locked
};
