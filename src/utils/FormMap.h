// The fields of one exam-server request, shared by the HTTP layer, the signer
// and the request classes.
#pragma once

#include <map>
#include <string>

// UTF-8 key to UTF-8 value. std::less on std::string compares bytes as
// unsigned char, which is the order the server and the signature expect
// (upper case before lower case).
using FormMap = std::map<std::string, std::string>;
