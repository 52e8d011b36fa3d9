// The candidates' handbook on the exam platform's web host.
#pragma once

#include <string>

// "<scheme>://<host[:port]>/qvx/download/exam_handbook.zip" from the
// configured server address: https when it is https, http otherwise.
std::string HandbookAddress(const std::string& apiHost);
