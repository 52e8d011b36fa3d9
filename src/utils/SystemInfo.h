// Facts that identify the machine to the exam server and to the page:
// client version, machine GUID, operating-system and DirectX versions,
// running processes and network adapters.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "win32/base/win_types.h"

// The first three dot-separated parts of the executable's FileVersion,
// joined as "%s.%s.%s" (missing parts empty); empty without a version.
std::wstring GetAppVersion();
std::wstring GetFileVersionString(const std::wstring& modulePath);

// A new GUID as "{" + 32 upper-case hex digits + "}", empty on failure.
std::string MakeGuidString();

// The machine GUID kept in HKEY_LOCAL_MACHINE "SoftWare\\Exam" value
// "guid", created on first use; empty when it can be neither read nor made.
std::string GetMachineGuid();

// Reads a string value under HKEY_LOCAL_MACHINE (ANSI key path and value
// name). False only when the key cannot be opened; a missing value, or one
// of 128 characters or more, leaves `value` unchanged.
bool ReadRegistryString(const std::string& keyPath, const std::string& valueName,
                        std::string& value, bool use64View);

// Whether registry access under HKEY_LOCAL_MACHINE asks for the 64-bit view
// (KEY_WOW64_64KEY): yes unless the native processor is IA-64.
bool UseRegistry64View();

// "12", "11", "10" or "9" from the SideBySide winners, or empty.
std::string GetDirectXVersion();

// The system's own version text (line breaks removed), or
// "unknown OperatingSystem." when the command cannot be started.
std::string GetOsVersionText();

// Appends every running process's executable name; returns the list's size
// (0 when no snapshot can be taken).
size_t GetProcessNames(std::vector<std::wstring>& names);

// The id of the first process whose executable name equals `exeName`
// ignoring ASCII case, or 0.
DWORD FindProcessId(const std::wstring& exeName);

// Appends description, MAC text and first IP address of every Ethernet,
// Wi-Fi or PPP adapter with a 6-byte address and an IP address; true when
// at least one was taken.
bool GetNetworkAdapters(std::vector<std::string>& descriptions, std::vector<std::string>& macs,
                        std::vector<std::string>& ips);

// MAC text ("%02x" x 6) of the first Ethernet adapter, else the first Wi-Fi
// adapter; false (and `mac` untouched) when there is neither.
bool GetMacAddress(std::string& mac);
