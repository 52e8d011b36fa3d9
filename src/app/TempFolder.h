// The system temporary folder as GetTempPathW gives it (with its trailing
// separator): where snapshots and recordings are made.
#pragma once

#include <string>

std::wstring TempFolder();
