// The exam server's reply body as the request framework reads it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "api/BaseAPI.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string body(reinterpret_cast<const char*>(data), size);
  BaseAPI api;
  api.parseJson = true;
  int result = api.ParseResponse(body, 0);
  // A reply is either read or refused as not JSON, never anything else.
  if (result != 0 && result != -1) __builtin_trap();
  if (result == -1 && api.msgCode != -1) __builtin_trap();
  Json::Value data_member = JsonMember(api.root, "data");
  (void)JsonMemberText(data_member, "token");
  (void)JsonMemberInt(data_member, "code");
  return 0;
}
