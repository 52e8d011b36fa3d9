/*
 * Keeps registry keys as folders and values as files under two store roots: one for
 * HKEY_LOCAL_MACHINE, taken from an environment variable or a fixed path, and one for
 * HKEY_CURRENT_USER in the user's state folder. Open and create calls walk a key path folder by
 * folder, matching each part ignoring case, check write access, and register in a handle table a
 * KeyObject holding the folder and the requested rights. The value, query and enumeration calls
 * look the handle up again and work on that folder. Each value is one file holding a header, its
 * name and its data, written through a temporary file and a rename. The predefined root handles
 * are never registered; Lookup makes a fresh object for them on every call.
 */
#include "win32/registry/registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "win32/base/codepage.h"
#include "win32/base/handle_table.h"
#include "win32/base/posix_io.h"
#include "win32/fileapi/wide_text.h"

namespace {

constexpr const char* kDefaultRoot = "/var/lib/quorvex/registry";
constexpr const char* kValuePrefix = ".v=";
constexpr const char kMagic[4] = {'Q', 'R', 'V', '1'};
// These are the rights that ask for change. Asking for any of them makes open and create require
// that the process may write the key's folder.
constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK |
                                0x00010000 /* DELETE */ | 0x00040000 /* WRITE_DAC */ |
                                0x00080000 /* WRITE_OWNER */;

// access is the REGSAM the key was opened with. Later calls test single bits of it:
// KEY_QUERY_VALUE, KEY_SET_VALUE, KEY_CREATE_SUB_KEY and KEY_ENUMERATE_SUB_KEYS.
struct KeyObject {
  std::string dir;  // the key's folder
  REGSAM access = 0;
};

win32::HandleTable<KeyObject>& Keys() {
  // The table is allocated on first use and never freed.
  static auto* table = new win32::HandleTable<KeyObject>(0x2000);
  return *table;
}

std::string StoreRoot() {
  const char* root = std::getenv("QUORVEX_REGISTRY_ROOT");
  // An empty variable counts as unset. Trailing slashes are stripped, but a root of "/" stays "/".
  std::string path = (root != nullptr && root[0] != '\0') ? root : kDefaultRoot;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string MachineDir() { return StoreRoot() + "/HKEY_LOCAL_MACHINE"; }

// HKEY_CURRENT_USER lives in the user's XDG state folder
// ($XDG_STATE_HOME, else ~/.local/state), under quorvex/registry.
std::string UserStoreRoot() {
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string base;
  // HOME is also used only when it is absolute; otherwise the password database supplies the home
  // folder. With no home at all the user store path is empty, and callers treat that as a store
  // that cannot hold keys.
  if (state != nullptr && state[0] == '/') {
    base = state;  // relative values are to be ignored
  } else {
    const char* home = std::getenv("HOME");
    std::string home_dir = (home != nullptr && home[0] == '/') ? home : "";
    if (home_dir.empty()) {
      if (const struct passwd* entry = ::getpwuid(::getuid())) {
        if (entry->pw_dir != nullptr) home_dir = entry->pw_dir;
      }
    }
    if (home_dir.empty()) return std::string();
    base = home_dir + "/.local/state";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/quorvex/registry";
}

std::string UserDir() {
  std::string root = UserStoreRoot();
  return root.empty() ? std::string() : root + "/HKEY_CURRENT_USER";
}

bool IsStoreRootKey(HKEY key) { return key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER; }

// Folder and file names: "%" and "/" escaped, and a leading "." so that
// names never clash with value files, temporary files or "."/"..".
std::string EncodeName(const std::wstring& name) {
  std::string utf8 = win32::WideToUtf8(name);
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    char c = utf8[i];
    // Example: ".x%/y" becomes "%2Ex%25%2Fy". Only a leading '.' is escaped, so an encoded name
    // never starts with '.' and SubKeys never skips it.
    if (c == '%' || c == '/' || (i == 0 && c == '.')) {
      static const char* kHex = "0123456789ABCDEF";
      out += '%';
      out += kHex[(static_cast<unsigned char>(c) >> 4) & 0xF];
      out += kHex[static_cast<unsigned char>(c) & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

std::wstring DecodeName(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    // Each "%XX" turns back into one byte, reversing EncodeName before the UTF-8 is widened.
    if (name[i] == '%' && i + 2 < name.size()) {
      out += static_cast<char>(std::strtol(name.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += name[i];
    }
  }
  return win32::Utf8ToWide(out);
}

std::string ValueFileName(const std::wstring& value_name) {
  // Value names are folded to one case before encoding, so "Path" and "PATH" share one file; the
  // name as given is kept inside the file.
  return kValuePrefix + EncodeName(win32::FoldCase(value_name));
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Subkey folders of a key folder: (decoded name, folder name).
std::vector<std::pair<std::wstring, std::string>> SubKeys(const std::string& dir) {
  std::vector<std::pair<std::wstring, std::string>> out;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return out;
  while (struct dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;  // ".", "..", values, temporary files
    std::string name = e->d_name;
    if (IsDirectory(dir + "/" + name)) out.emplace_back(DecodeName(name), name);
  }
  ::closedir(d);
  // Entries are sorted by case-folded name, ties broken by folder name, so enumeration indexes
  // stay the same between calls while the folder is unchanged.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    std::wstring fa = win32::FoldCase(a.first), fb = win32::FoldCase(b.first);
    return fa != fb ? fa < fb : a.second < b.second;
  });
  return out;
}

// The folder of an existing subkey by name, ignoring case; empty if none.
std::string FindSubKey(const std::string& dir, const std::wstring& name) {
  for (const auto& sub : SubKeys(dir)) {
    // When two folders differ only in case, the first in SubKeys order wins.
    if (win32::EqualsIgnoreCase(sub.first, name)) return dir + "/" + sub.second;
  }
  return std::string();
}

// Splits a key path at "\\" or "/"; false for "." or ".." parts, which could
// lead out of the store.
bool SplitKeyPath(const std::wstring& path, std::vector<std::wstring>* parts) {
  std::wstring part;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == L'\\' || path[i] == L'/') {
      // Empty parts are dropped, so "a\\\\b", "a/b" and "\\a\\b\\" all name a and then b. An empty
      // path gives no parts and opens the base key itself.
      if (part == L"." || part == L"..") return false;
      if (!part.empty()) parts->push_back(part);
      part.clear();
    } else {
      part += path[i];
    }
  }
  return true;
}

bool MkdirOne(const std::string& path, mode_t mode) {
  // EEXIST counts as success, so the walk passes over folders that already exist.
  return ::mkdir(path.c_str(), mode) == 0 || errno == EEXIST;
}

// SOFTWARE always exists under both root keys on Windows; create it when the
// store can hold it. The user's store is private to the user.
void EnsureWellKnownKeys(HKEY root_key, const std::string& hive) {
  if (hive.empty() || !FindSubKey(hive, L"SOFTWARE").empty()) return;
  const mode_t mode = root_key == HKEY_CURRENT_USER ? 0700 : 0755;
  // Creates every folder above the hive from the first '/' down, stopping at the first one that
  // cannot be made: /a/b/HKEY_CURRENT_USER makes /a and then /a/b. SOFTWARE is added only once the
  // hive itself exists.
  std::string root = hive.substr(0, hive.rfind('/'));
  std::string walk;
  for (size_t i = 1; i <= root.size(); ++i) {
    if (i == root.size() || root[i] == '/') {
      walk = root.substr(0, i);
      if (!MkdirOne(walk, mode)) return;
    }
  }
  if (MkdirOne(hive, mode)) MkdirOne(hive + "/SOFTWARE", mode);
}

std::shared_ptr<KeyObject> Lookup(HKEY key) {
  if (IsStoreRootKey(key)) {
    auto hive = std::make_shared<KeyObject>();
    hive->dir = key == HKEY_LOCAL_MACHINE ? MachineDir() : UserDir();
    // Root keys carry every right, so calls made on them directly are limited only by what the
    // filesystem allows.
    hive->access = KEY_ALL_ACCESS | KEY_WOW64_64KEY;
    return hive;
  }
  return Keys().Find(reinterpret_cast<std::uintptr_t>(key));
}

HKEY Register(std::shared_ptr<KeyObject> object) {
  return reinterpret_cast<HKEY>(Keys().Add(std::move(object)));
}

bool WantsWrite(REGSAM desired) { return (desired & kWriteRights) != 0; }

LSTATUS CheckWritable(const std::string& dir, REGSAM desired) {
  // Only callers asking for a write right are checked, and only against the final key's folder as
  // the process sees it now.
  if (WantsWrite(desired) && ::access(dir.c_str(), W_OK) != 0) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

LSTATUS OpenKey(HKEY parent, const std::wstring& sub_key, REGSAM desired, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::shared_ptr<KeyObject> base = Lookup(parent);
  if (!base) return ERROR_INVALID_HANDLE;
  std::vector<std::wstring> parts;
  if (!SplitKeyPath(sub_key, &parts)) return ERROR_INVALID_PARAMETER;
  // This runs before the walk so that SOFTWARE can be opened even in a fresh store.
  if (IsStoreRootKey(parent)) EnsureWellKnownKeys(parent, base->dir);
  std::string dir = base->dir;
  if (!IsDirectory(dir)) return ERROR_FILE_NOT_FOUND;
  for (const std::wstring& part : parts) {
    // A part with no matching folder ends the open; nothing is ever created here.
    dir = FindSubKey(dir, part);
    if (dir.empty()) return ERROR_FILE_NOT_FOUND;
  }
  LSTATUS status = CheckWritable(dir, desired);
  if (status != ERROR_SUCCESS) return status;
  auto key = std::make_shared<KeyObject>();
  key->dir = dir;
  key->access = desired;
  *result = Register(key);
  return ERROR_SUCCESS;
}

LSTATUS CreateKey(HKEY parent, const std::wstring& sub_key, REGSAM desired, PHKEY result,
                  LPDWORD disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::shared_ptr<KeyObject> base = Lookup(parent);
  if (!base) return ERROR_INVALID_HANDLE;
  // Creating needs KEY_CREATE_SUB_KEY on the parent handle; for root keys Lookup always grants it.
  if ((base->access & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
  std::vector<std::wstring> parts;
  if (!SplitKeyPath(sub_key, &parts)) return ERROR_INVALID_PARAMETER;
  if (IsStoreRootKey(parent)) EnsureWellKnownKeys(parent, base->dir);
  std::string dir = base->dir;
  if (!IsDirectory(dir)) return ERROR_ACCESS_DENIED;  // the store cannot hold keys
  bool created = false;
  for (const std::wstring& part : parts) {
    std::string next = FindSubKey(dir, part);
    // created is reset on every part, so disposition reports only whether the last part was new.
    // Creating a\\b when a exists and b does not gives REG_CREATED_NEW_KEY; with both present it
    // gives REG_OPENED_EXISTING_KEY.
    created = false;
    if (next.empty()) {
      std::string path = dir + "/" + EncodeName(part);
      if (::mkdir(path.c_str(), 0755) == 0) {
        created = true;
      } else if (errno != EEXIST) {
        return errno == ENAMETOOLONG ? ERROR_FILENAME_EXCED_RANGE : ERROR_ACCESS_DENIED;
      }
      // The folder is looked up again after mkdir, also when mkdir failed with EEXIST because
      // another caller made it in between, so the first case-insensitive match in SubKeys order is
      // used. The built path is the fallback.
      next = FindSubKey(dir, part);
      if (next.empty()) next = path;
    }
    dir = next;
  }
  LSTATUS status = CheckWritable(dir, desired);
  if (status != ERROR_SUCCESS) return status;
  auto key = std::make_shared<KeyObject>();
  key->dir = dir;
  key->access = desired;
  *result = Register(key);
  if (disposition != nullptr) {
    *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  }
  return ERROR_SUCCESS;
}

bool IsStringType(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

struct StoredValue {
  DWORD type = REG_NONE;
  std::string name;  // UTF-8, as written
  std::string data;  // UTF-8 for strings, raw bytes otherwise
};

// A value file is read only when it is a regular file of sane size: a FIFO
// or a device planted in the store must not stall or exhaust the start.
constexpr size_t kMaxValueFileSize = 1 << 20;

bool ReadValue(const std::string& path, StoredValue* value) {
  std::string content;
  if (!win32::ReadRegularFile(path, kMaxValueFileSize, &content)) return false;
  // The file holds four magic bytes, the type as a 4-byte host-order integer, the name length in
  // the same form, then the name and the data. 12 bytes is the smallest valid file.
  if (content.size() < 12 || content.compare(0, 4, kMagic, 4) != 0) return false;
  uint32_t type = 0;
  uint32_t name_size = 0;
  std::memcpy(&type, content.data() + 4, 4);
  std::memcpy(&name_size, content.data() + 8, 4);
  // The name length is compared with the remaining size, not added to 12, so a length beyond the
  // file is refused without overflow.
  if (name_size > content.size() - 12) return false;
  value->type = type;
  value->name = content.substr(12, name_size);
  value->data = content.substr(12 + name_size);
  return true;
}

LSTATUS WriteValue(const std::string& dir, const std::string& file, const StoredValue& value) {
  std::string content(kMagic, 4);
  uint32_t type = value.type;
  uint32_t name_size = static_cast<uint32_t>(value.name.size());
  content.append(reinterpret_cast<const char*>(&type), 4);
  content.append(reinterpret_cast<const char*>(&name_size), 4);
  content += value.name;
  content += value.data;
  std::string temp = dir + "/.tmp-XXXXXX";
  // The temporary file lives in the key folder under a '.' name, so the rename stays on one
  // filesystem and SubKeys never lists it.
  int fd = ::mkostemp(&temp[0], O_CLOEXEC);
  if (fd < 0) return errno == ENOSPC ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED;
  bool ok = ::fchmod(fd, 0644) == 0 && win32::WriteAll(fd, content.data(), content.size());
  ok = ok && ::fsync(fd) == 0;
  // close is called even after a failed write. The rename then replaces any old value file in one
  // step, so readers see either the old content or the new.
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temp.c_str(), (dir + "/" + file).c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return ERROR_WRITE_FAULT;
  }
  return ERROR_SUCCESS;
}

// Wide or ANSI string data of the caller <-> the UTF-8 stored form.
std::string ToStored(const BYTE* data, DWORD size, bool wide) {
  if (data == nullptr || size == 0) return std::string();
  if (wide) {
    // size is in bytes and is divided by sizeof(wchar_t), so a trailing partial character is
    // dropped.
    std::wstring text(reinterpret_cast<const wchar_t*>(data), size / sizeof(wchar_t));
    return win32::WideToUtf8(text);
  }
  return win32::WideToUtf8(
      win32::AnsiToWide(std::string(reinterpret_cast<const char*>(data), size)));
}

std::string FromStored(const std::string& stored, bool wide) {
  std::wstring text = win32::Utf8ToWide(stored);
  // Wide callers receive raw wchar_t bytes, so the reported size is the character count times
  // sizeof(wchar_t).
  if (wide) return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
  return win32::WideToAnsi(text);
}

LSTATUS QueryValue(HKEY key, const std::wstring& name, LPDWORD type, BYTE* data,
                   LPDWORD data_size, bool wide) {
  std::shared_ptr<KeyObject> object = Lookup(key);
  if (!object) return ERROR_INVALID_HANDLE;
  if ((object->access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  // A data buffer needs a size pointer. With neither, the call only checks that the value exists
  // and reports its type.
  if (data != nullptr && data_size == nullptr) return ERROR_INVALID_PARAMETER;
  StoredValue value;
  if (!ReadValue(object->dir + "/" + ValueFileName(name), &value)) return ERROR_FILE_NOT_FOUND;
  std::string bytes = IsStringType(value.type) ? FromStored(value.data, wide) : value.data;
  if (type != nullptr) *type = value.type;
  if (data_size == nullptr) return ERROR_SUCCESS;
  DWORD needed = static_cast<DWORD>(bytes.size());
  if (data != nullptr) {
    // A buffer that is too small gets nothing copied and learns the needed size with
    // ERROR_MORE_DATA. A null data pointer with a size pointer just reports the size.
    if (*data_size < needed) {
      *data_size = needed;
      return ERROR_MORE_DATA;
    }
    if (needed > 0) std::memcpy(data, bytes.data(), needed);
  }
  *data_size = needed;
  return ERROR_SUCCESS;
}

LSTATUS SetValue(HKEY key, const std::wstring& name, DWORD type, const BYTE* data,
                 DWORD data_size, bool wide) {
  std::shared_ptr<KeyObject> object = Lookup(key);
  if (!object) return ERROR_INVALID_HANDLE;
  if ((object->access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  if (data == nullptr && data_size > 0) return ERROR_INVALID_PARAMETER;
  // A handle whose folder was removed after opening cannot write values.
  if (!IsDirectory(object->dir)) return ERROR_FILE_NOT_FOUND;  // deleted meanwhile
  StoredValue value;
  value.type = type;
  value.name = win32::WideToUtf8(name);
  value.data = IsStringType(type) ? ToStored(data, data_size, wide)
                                  : std::string(reinterpret_cast<const char*>(data), data_size);
  std::string file = ValueFileName(name);
  // The prefix plus the encoded name must not exceed 255 bytes; a longer name is refused before
  // any file is made.
  if (file.size() > 255) return ERROR_FILENAME_EXCED_RANGE;
  return WriteValue(object->dir, file, value);
}

std::wstring Wide(LPCWSTR text) { return text ? std::wstring(text) : std::wstring(); }
std::wstring FromAnsi(LPCSTR text) { return text ? win32::AnsiToWide(text) : std::wstring(); }

}  // namespace

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD, REGSAM desired, PHKEY result) {
  return OpenKey(key, Wide(sub_key), desired, result);
}

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD, REGSAM desired, PHKEY result) {
  return OpenKey(key, FromAnsi(sub_key), desired, result);
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD, LPWSTR, DWORD, REGSAM desired,
                        LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
  return CreateKey(key, Wide(sub_key), desired, result, disposition);
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD, LPSTR, DWORD, REGSAM desired,
                        LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
  return CreateKey(key, FromAnsi(sub_key), desired, result, disposition);
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR value_name, LPDWORD, LPDWORD type, BYTE* data,
                         LPDWORD data_size) {
  return QueryValue(key, Wide(value_name), type, data, data_size, true);
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR value_name, LPDWORD, LPDWORD type, BYTE* data,
                         LPDWORD data_size) {
  return QueryValue(key, FromAnsi(value_name), type, data, data_size, false);
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR value_name, DWORD, DWORD type, const BYTE* data,
                       DWORD data_size) {
  return SetValue(key, Wide(value_name), type, data, data_size, true);
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR value_name, DWORD, DWORD type, const BYTE* data,
                       DWORD data_size) {
  return SetValue(key, FromAnsi(value_name), type, data, data_size, false);
}

LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR key_class, LPDWORD class_size, LPDWORD,
                         LPDWORD sub_keys, LPDWORD max_sub_key_length, LPDWORD max_class_length,
                         LPDWORD values, LPDWORD max_value_name_length,
                         LPDWORD max_value_length, LPDWORD security_descriptor_size,
                         FILETIME* last_write_time) {
  std::shared_ptr<KeyObject> object = Lookup(key);
  if (!object) return ERROR_INVALID_HANDLE;
  if ((object->access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  struct stat st;
  if (::stat(object->dir.c_str(), &st) != 0) return ERROR_FILE_NOT_FOUND;
  auto subs = SubKeys(object->dir);
  DWORD longest_sub = 0;
  for (const auto& s : subs) longest_sub = std::max<DWORD>(longest_sub, static_cast<DWORD>(s.first.size()));
  DWORD value_count = 0, longest_name = 0, longest_data = 0;
  if (DIR* d = ::opendir(object->dir.c_str())) {
    while (struct dirent* e = ::readdir(d)) {
      // Only files that start with the value prefix are values; unreadable or malformed ones are
      // not counted.
      if (std::strncmp(e->d_name, kValuePrefix, std::strlen(kValuePrefix)) != 0) continue;
      StoredValue value;
      if (!ReadValue(object->dir + "/" + e->d_name, &value)) continue;
      ++value_count;
      // Lengths are counted in their wide forms: characters for names and, for string types, wide
      // bytes, matching what RegQueryValueExW returns.
      longest_name = std::max<DWORD>(longest_name, static_cast<DWORD>(win32::Utf8ToWide(value.name).size()));
      DWORD size = static_cast<DWORD>(IsStringType(value.type) ? FromStored(value.data, true).size()
                                                               : value.data.size());
      longest_data = std::max(longest_data, size);
    }
    ::closedir(d);
  }
  // Keys have no class, so the class is reported empty and its length 0.
  if (key_class != nullptr && class_size != nullptr && *class_size > 0) key_class[0] = L'\0';
  if (class_size != nullptr) *class_size = 0;
  if (sub_keys != nullptr) *sub_keys = static_cast<DWORD>(subs.size());
  if (max_sub_key_length != nullptr) *max_sub_key_length = longest_sub;
  if (max_class_length != nullptr) *max_class_length = 0;
  if (values != nullptr) *values = value_count;
  if (max_value_name_length != nullptr) *max_value_name_length = longest_name;
  if (max_value_length != nullptr) *max_value_length = longest_data;
  if (security_descriptor_size != nullptr) *security_descriptor_size = 0;
  // The last write time is the folder's modification time, which changes when entries in it are
  // added, renamed or removed.
  if (last_write_time != nullptr) {
    *last_write_time = win32::FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  }
  return ERROR_SUCCESS;
}

LSTATUS RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD name_size) {
  std::shared_ptr<KeyObject> object = Lookup(key);
  if (!object) return ERROR_INVALID_HANDLE;
  if ((object->access & KEY_ENUMERATE_SUB_KEYS) == 0) return ERROR_ACCESS_DENIED;
  auto subs = SubKeys(object->dir);
  // Indexes follow the sorted SubKeys order, which is computed afresh on each call.
  if (index >= subs.size()) return ERROR_NO_MORE_ITEMS;
  std::string text = win32::WideToAnsi(subs[index].first);
  // The name must fit together with its NUL; name_size counts bytes of the ANSI form.
  if (name == nullptr || text.size() + 1 > name_size) return ERROR_MORE_DATA;
  std::memcpy(name, text.c_str(), text.size() + 1);
  return ERROR_SUCCESS;
}

std::string RegistryStoreFolder(HKEY root_key) {
  if (root_key == HKEY_LOCAL_MACHINE) return MachineDir();
  if (root_key == HKEY_CURRENT_USER) return UserDir();
  return std::string();
}

LSTATUS RegCloseKey(HKEY key) {
  // Predefined roots are not in the table, so closing them succeeds and does nothing. Any other
  // handle must be in the table, else the call returns ERROR_INVALID_HANDLE.
  if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER || key == HKEY_CLASSES_ROOT ||
      key == HKEY_USERS) {
    return ERROR_SUCCESS;
  }
  return Keys().Remove(reinterpret_cast<std::uintptr_t>(key)) ? ERROR_SUCCESS
                                                              : ERROR_INVALID_HANDLE;
}
