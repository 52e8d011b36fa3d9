#include "log/LogText.h"

namespace {

const char kMask[] = "******";
// The login reply carries the session's token and the session id (the
// session cookie's value), the password-reset reply the SMS code, and a
// page's "OnLogin" call the token again.
const char* const kSecretMembers[] = {"token", "sessionId", "verifyCode"};

bool IsJsonBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsJsonLiteralChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
         c == '-' || c == '+';
}

// The value of every member `name` in a JSON text masked.
std::string MaskJsonMember(const std::string& body, const std::string& name) {
  const std::string quoted = "\"" + name + "\"";
  std::string out;
  size_t copied = 0;
  size_t at = 0;
  while ((at = body.find(quoted, at)) != std::string::npos) {
    size_t p = at + quoted.size();
    while (p < body.size() && IsJsonBlank(body[p])) ++p;
    if (p >= body.size() || body[p] != ':') {
      at = p;
      continue;
    }
    ++p;
    while (p < body.size() && IsJsonBlank(body[p])) ++p;
    if (p >= body.size()) break;
    size_t begin = p;
    size_t end = p;
    if (body[p] == '"') {
      begin = p + 1;
      end = begin;
      while (end < body.size() && body[end] != '"') end += body[end] == '\\' ? 2 : 1;
      if (end > body.size()) end = body.size();
    } else {
      while (end < body.size() && IsJsonLiteralChar(body[end])) ++end;
      // null, true and false are no secret.
      const std::string literal = body.substr(begin, end - begin);
      if (literal == "null" || literal == "true" || literal == "false") end = begin;
    }
    out.append(body, copied, begin - copied);
    if (end > begin) out += kMask;
    copied = end;
    at = end;
  }
  out.append(body, copied, std::string::npos);
  return out;
}

bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string MaskLogSecrets(const std::string& text) {
  std::string masked = text;
  for (const char* name : kSecretMembers) {
    if (masked.find(name) != std::string::npos) masked = MaskJsonMember(masked, name);
  }
  return masked;
}

std::string LogExcerpt(const std::string& text, size_t limit) {
  if (text.size() <= limit) return MaskLogSecrets(text);
  size_t cut = limit;
  // A UTF-8 character is at most four bytes: never more than three to give back.
  for (int back = 0; back < 3 && cut > 0 && IsUtf8Continuation(text[cut]); ++back) --cut;
  return MaskLogSecrets(text.substr(0, cut)) + "...(" + std::to_string(text.size()) + " bytes)";
}
