// The registry's HKEY_LOCAL_MACHINE as a machine-wide store of folders and
// files under a root folder: /var/lib/quorvex/registry unless the
// environment variable QUORVEX_REGISTRY_ROOT names another (read on every
// call). Each key is a folder below <root>/HKEY_LOCAL_MACHINE, each value a
// small file in its key's folder, replaced atomically (temporary file and
// rename) so that readers never see half a value. HKEY_CURRENT_USER is the
// same kind of store, private to the user, in the XDG state folder:
// $XDG_STATE_HOME/quorvex/registry/HKEY_CURRENT_USER (~/.local/state when
// XDG_STATE_HOME is unset).
//
// - Key and value names are compared ignoring case, as Windows does; a key
//   keeps the spelling it was created with. "\\" and "/" both separate the
//   parts of a key path.
// - SOFTWARE exists under both whenever the store can hold it.
// - Rights are checked as Windows checks them: an open handle allows what
//   it was opened with (KEY_QUERY_VALUE to read values, KEY_SET_VALUE to
//   write them, KEY_CREATE_SUB_KEY to create subkeys, KEY_ENUMERATE_SUB_KEYS
//   to list them). Asking for write rights where the store's folder is not
//   writable fails with ERROR_ACCESS_DENIED, like missing administrator
//   rights on Windows.
// - KEY_WOW64_64KEY / KEY_WOW64_32KEY are accepted and change nothing: the
//   store has one view.
// - String values (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) are kept as UTF-8;
//   the wide functions read and write wchar_t text, the ANSI ones the
//   locale's character set. Data lengths are in bytes of the caller's form
//   and include a terminating NUL only when the writer passed one.
#pragma once

#include <string>

#include "win32/base/win_types.h"
#include "win32/fileapi/fileapi.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using LSTATUS = LONG;
using REGSAM = DWORD;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000003u)))

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_EXECUTE = 0x20019;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_OPTION_VOLATILE = 1;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD options, REGSAM desired, PHKEY result);
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD options, REGSAM desired, PHKEY result);

// Volatile keys are kept like other keys.
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD reserved, LPWSTR key_class,
                        DWORD options, REGSAM desired, LPSECURITY_ATTRIBUTES attributes,
                        PHKEY result, LPDWORD disposition);
LSTATUS RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD reserved, LPSTR key_class,
                        DWORD options, REGSAM desired, LPSECURITY_ATTRIBUTES attributes,
                        PHKEY result, LPDWORD disposition);

// Null `data` asks for the size. A buffer too small gives ERROR_MORE_DATA
// with the needed size in *data_size.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR value_name, LPDWORD reserved, LPDWORD type,
                         BYTE* data, LPDWORD data_size);
LSTATUS RegQueryValueExA(HKEY key, LPCSTR value_name, LPDWORD reserved, LPDWORD type,
                         BYTE* data, LPDWORD data_size);

LSTATUS RegSetValueExW(HKEY key, LPCWSTR value_name, DWORD reserved, DWORD type,
                       const BYTE* data, DWORD data_size);
LSTATUS RegSetValueExA(HKEY key, LPCSTR value_name, DWORD reserved, DWORD type,
                       const BYTE* data, DWORD data_size);

// Counts and longest names (in characters) of subkeys and values; class and
// security fields are empty.
LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR key_class, LPDWORD class_size, LPDWORD reserved,
                         LPDWORD sub_keys, LPDWORD max_sub_key_length, LPDWORD max_class_length,
                         LPDWORD values, LPDWORD max_value_name_length,
                         LPDWORD max_value_length, LPDWORD security_descriptor_size,
                         FILETIME* last_write_time);

// Subkey names in case-insensitive order; ERROR_NO_MORE_ITEMS past the end,
// ERROR_MORE_DATA when a name does not fit `name_size` bytes with its NUL.
LSTATUS RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD name_size);

LSTATUS RegCloseKey(HKEY key);

// The folder that holds HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER on this
// machine (for the log); empty for other keys or when it cannot be named.
std::string RegistryStoreFolder(HKEY root_key);
