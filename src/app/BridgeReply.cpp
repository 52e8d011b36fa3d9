/*
 * Builds reply texts by string concatenation. Codes go in through to_string, and messages and
 * member names and values go through JsonEscape. The `member` and `data` arguments are inserted as
 * they are and must already be valid JSON. IsLogDate and MaskSecret are plain checks on the shape
 * of a string.
 */
#include "app/BridgeReply.h"

#include <cstdio>

std::string JsonEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  // Reading each byte as unsigned char keeps bytes of 0x80 and above from comparing below 0x20.
  // They are therefore copied unchanged and UTF-8 survives.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof(buffer), "\\u%04x", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

std::string ReplyPlainSuccess() { return "{\"code\":0,\"message\":\"\", \"data\":{}}"; }

std::string ReplyFailure(int code, const std::string& message) {
  return ReplyFull(code, message, std::string());
}

std::string ReplyDataSuccess(const std::string& member) {
  return "{\"code\":0,\"message\":\"\", \"data\":{" + member + "}}";
}

std::string ReplyFull(int code, const std::string& message, const std::string& data) {
  return "{\"code\":" + std::to_string(code) + ",\"message\":\"" + JsonEscape(message) +
         "\", \"data\":{" + data + "}}";
}

std::string ReplyInspectFile() { return "{ \"message\": \"Success.\" }"; }

std::string ReplyMember(const std::string& name, const std::string& value) {
  return "\"" + JsonEscape(name) + "\":\"" + JsonEscape(value) + "\"";
}

bool IsLogDate(const std::string& date) {
  // Only the shape is checked, not the calendar. "1234-56-78" passes, while "12-34-5678" fails at
  // index 2, where a digit is required.
  if (date.size() != 10) return false;
  for (size_t i = 0; i < date.size(); ++i) {
    bool dash = i == 4 || i == 7;
    if (dash ? date[i] != '-' : (date[i] < '0' || date[i] > '9')) return false;
  }
  return true;
}

std::string MaskSecret(const std::string& secret) {
  if (secret.empty()) return secret;
  // Long tokens keep a short prefix so that records can be told apart.
  size_t shown = secret.size() >= 16 ? 4 : 0;
  return secret.substr(0, shown) + "****";
}
