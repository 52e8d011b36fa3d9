// SHA-1 (FIPS 180-1): the digest that signs every request form.
#pragma once

#include <cstddef>
#include <cstdint>

class Sha1 {
 public:
  Sha1() { Reset(); }
  ~Sha1();

  // Starts a new digest.
  void Reset();
  // Adds `count` bytes.
  void Update(const unsigned char* bytes, size_t count);
  // Pads as FIPS 180-1 says, completes the digest and wipes the working state.
  void Final();
  // Writes the digest as 40 lowercase hex digits and a NUL into a buffer of
  // at least 41 characters; false for a null buffer.
  bool GetHexDigest(wchar_t* buffer) const;
  // The 20 digest bytes after Final.
  const uint8_t* Digest() const { return digest_; }

 private:
  void Transform(const uint8_t block[64]);
  void Wipe();

  uint32_t state_[5];
  uint64_t bit_count_;
  uint8_t buffer_[64];
  size_t buffered_;
  uint8_t digest_[20];
};
