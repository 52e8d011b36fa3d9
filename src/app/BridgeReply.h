// The reply texts page functions hand to their callback, and the small text
// rules around them. Every value put into a reply is JSON-escaped, so each
// reply parses in the page whatever the value holds.
#pragma once

#include <string>

// {"code":0,"message":"", "data":{}}
std::string ReplyPlainSuccess();
// {"code":<code>,"message":"<message>", "data":{}}
std::string ReplyFailure(int code, const std::string& message);
// {"code":0,"message":"", "data":{<member>}}; `member` is one JSON member
// such as the one ReplyMember builds.
std::string ReplyDataSuccess(const std::string& member);
// {"code":<code>,"message":"<message>", "data":{<data>}}
std::string ReplyFull(int code, const std::string& message, const std::string& data);
// { "message": "Success." }
std::string ReplyInspectFile();

// "<name>":"<value>" with the value JSON-escaped (UTF-8 kept as it is).
std::string ReplyMember(const std::string& name, const std::string& value);
// The text as the inside of a JSON string: quote, backslash and control
// characters escaped.
std::string JsonEscape(const std::string& text);

// True only for a date written YYYY-MM-DD in digits: the only form that may
// become part of a log file's path.
bool IsLogDate(const std::string& date);

// A secret as it may appear in the log: its first characters when it is
// long, the rest hidden; empty stays empty.
std::string MaskSecret(const std::string& secret);
