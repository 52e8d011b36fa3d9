// What a log record may show of a value that comes from a page or a server:
// its secrets masked and at most a few kilobytes of it, so that neither a
// token nor a flood of text reaches the day log (which is uploaded, and
// shares the disk with the exam).
#pragma once

#include <cstddef>
#include <string>

// Bytes of a value a record shows before it is cut.
constexpr size_t kLogExcerptBytes = 4096;

// The text with the value of every JSON member "token", "sessionId" and
// "verifyCode" replaced by "******" (a string's content, or a bare number).
// A text cut inside such a value is masked to its end.
std::string MaskLogSecrets(const std::string& text);

// The text as a record shows it: secrets masked, and when it is longer than
// `limit` bytes its first `limit` bytes (ending on a whole UTF-8 character)
// followed by "...(<full size> bytes)".
std::string LogExcerpt(const std::string& text, size_t limit = kLogExcerptBytes);
