/*
 * Computes SHA-1 over data fed in pieces. Reset sets the starting state, and Update buffers bytes
 * into 64-byte blocks that Transform mixes into the state. Final pads, stores the 20-byte digest
 * and wipes the rest, and GetHexDigest reads that digest. The object wipes its state again when
 * destroyed.
 */
#include "utils/Sha1.h"

#include <cstring>
#include <cwchar>

namespace {

inline uint32_t Rol(uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

// memset that the optimiser may not drop: the state held request secrets.
void SecureZero(void* data, size_t size) {
  volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
  while (size-- > 0) *p++ = 0;
}

}  // namespace

Sha1::~Sha1() { Wipe(); }

void Sha1::Reset() {
  state_[0] = 0x67452301u;
  state_[1] = 0xEFCDAB89u;
  state_[2] = 0x98BADCFEu;
  state_[3] = 0x10325476u;
  state_[4] = 0xC3D2E1F0u;
  bit_count_ = 0;
  buffered_ = 0;
  std::memset(buffer_, 0, sizeof(buffer_));
  std::memset(digest_, 0, sizeof(digest_));
}

void Sha1::Transform(const uint8_t block[64]) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) {
    w[i] = (uint32_t(block[4 * i]) << 24) | (uint32_t(block[4 * i + 1]) << 16) |
           (uint32_t(block[4 * i + 2]) << 8) | uint32_t(block[4 * i + 3]);
  }
  for (int i = 16; i < 80; ++i) w[i] = Rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999u;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    uint32_t temp = Rol(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = Rol(b, 30);
    b = a;
    a = temp;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
  // The schedule holds words of the input, so it is wiped as well.
  SecureZero(w, sizeof(w));
}

void Sha1::Update(const unsigned char* bytes, size_t count) {
  if (bytes == nullptr) return;
  bit_count_ += static_cast<uint64_t>(count) * 8u;
  while (count > 0) {
    size_t take = sizeof(buffer_) - buffered_;
    if (take > count) take = count;
    std::memcpy(buffer_ + buffered_, bytes, take);
    buffered_ += take;
    bytes += take;
    count -= take;
    // A full buffer is mixed in at once and emptied; a partial one waits for the next Update or
    // for Final.
    if (buffered_ == sizeof(buffer_)) {
      Transform(buffer_);
      buffered_ = 0;
    }
  }
}

void Sha1::Final() {
  // Taken before padding, because the padding goes through Update, which keeps adding to
  // bit_count_.
  const uint64_t length_bits = bit_count_;
  uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(length_bits >> (56 - 8 * i));

  const uint8_t one = 0x80;
  const uint8_t zero = 0x00;
  Update(&one, 1);
  while (buffered_ != 56) Update(&zero, 1);
  Update(length, 8);

  for (int i = 0; i < 20; ++i) {
    digest_[i] = static_cast<uint8_t>(state_[i / 4] >> (24 - 8 * (i % 4)));
  }
  // Only digest_ survives, so GetHexDigest still works afterwards, but hashing again needs Reset
  // first.
  Wipe();
}

void Sha1::Wipe() {
  SecureZero(state_, sizeof(state_));
  SecureZero(buffer_, sizeof(buffer_));
  bit_count_ = 0;
  buffered_ = 0;
}

bool Sha1::GetHexDigest(wchar_t* buffer) const {
  if (buffer == nullptr) return false;
  static const wchar_t kHex[] = L"0123456789abcdef";
  // `buffer` needs room for 41 characters: 40 lowercase hex digits and the terminator.
  for (int i = 0; i < 20; ++i) {
    buffer[2 * i] = kHex[digest_[i] >> 4];
    buffer[2 * i + 1] = kHex[digest_[i] & 0x0F];
  }
  buffer[40] = L'\0';
  return true;
}
