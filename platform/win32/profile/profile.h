// Reading initialisation files (GetPrivateProfileIntW /
// GetPrivateProfileStringW) with the profile functions' rules. The file is
// read afresh on every call; it is never written.
//
// - Encoding: UTF-8 (byte-order mark optional) or UTF-16LE with its mark.
// - "[section]" lines open sections; "key=value" lines inside them; lines
//   starting with ";" are comments. Section and key names are compared
//   ignoring case and surrounding blanks; the first section of a name and
//   the first key of a name in it count.
// - A value is trimmed of surrounding blanks; one pair of matching quotes
//   ('"' or '\'') around it is removed.
// - A missing file, section or key gives the default.
#pragma once

#include "win32/base/win_types.h"

// The integer at the start of the value (optional sign, decimal digits; 0
// when none); the default when the key is missing or its value empty. A
// negative value comes back as its unsigned bit pattern.
UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT default_value, LPCWSTR file);

// Copies the value (or the default, trailing blanks removed; empty when
// null) into `buffer` of `size` characters, cut to size - 1 characters and
// NUL-terminated; returns the characters copied without the NUL.
// A null key lists the section's key names, a null section lists the
// section names: each name NUL-terminated, the list ended by a second NUL;
// when the list does not fit it is cut and size - 2 is returned.
DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR default_value,
                               LPWSTR buffer, DWORD size, LPCWSTR file);
