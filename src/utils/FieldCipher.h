// Encryption of secret form fields: AES-128-CBC under a key derived from the
// signing key (IV = key), 1..32 bytes of padding to a multiple of 32, Base64.
#pragma once

#include <cstddef>
#include <string>

// The field for `text` (UTF-8): nonce, 4-byte big-endian length, text,
// trailer, encrypted; "" on failure.
std::string EncryptPassword(const std::string& text, const std::string& nonce);

// Base64 of the encryption of `plaintext` with the field key; "" on failure.
std::string AesEncryptToBase64(const std::string& plaintext);

// Pads `data` with p = 32 - (length mod 32) bytes of value p and encrypts it
// with AES-CBC, IV = key. The key must be 16 bytes. Returns 0 and the
// ciphertext in `output`, or -1.
int AesCbcEncrypt(const unsigned char* data, size_t length, const unsigned char* key,
                  size_t keyLength, std::string* output);

// Standard alphabet, "=" padding, no line breaks. Returns 0, or -1 (output
// unchanged) for empty or oversized input.
int Base64Encode(const std::string& bytes, std::string& output);

// The key text of the field cipher: the signing key followed by "==".
std::string FieldCipherKeyText();

// The user's text when the signing key cannot make the field key (no
// request is sent then, and no password field can be encrypted); it names
// the setting to fix.
extern const char kSignKeyFailure[];
