// Conversions between the client's three text encodings: wide (UI, paths,
// browser), UTF-8 (JSON, network, log) and the system ANSI code page (zip,
// upload and crash-report paths, text other programs print).
#pragma once

#include <string>

std::string WideToAnsi(const std::wstring& text);
std::wstring AnsiToWide(const std::string& text);
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
std::string AnsiToUtf8(const std::string& text);
