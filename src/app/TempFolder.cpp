/*
 * Returns GetTempPathW's folder, or "/tmp/" when the call fails or the path exceeds MAX_PATH.
 */
#include "app/TempFolder.h"

#include "win32/fileapi/fileapi.h"

std::wstring TempFolder() {
  wchar_t buffer[MAX_PATH + 1] = {};
  DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  return length > 0 && length <= MAX_PATH ? std::wstring(buffer, length) : std::wstring(L"/tmp/");
}
