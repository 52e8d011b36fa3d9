/*
 * Pads an AAC raw data block by rewriting its bit stream. It finds the end marker in front of the
 * trailing alignment zeros, copies every bit before it, then writes a fill element and a new end
 * marker. BitWriter packs bits most significant first. The padded bytes replace the packet's
 * contents only after av_grow_packet succeeds.
 */
#include "aac_fill.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace nls {

namespace {

constexpr int kIdFill = 6, kIdEnd = 7;  // syntax element ids
// A count of 15 or more is sent as 15 plus an 8-bit extra of count - 14, so an extra of 255 gives
// the largest count, 269.
constexpr int kMaxFillBytes = 15 + 255 - 1;

bool BitAt(const uint8_t* data, int bit) { return (data[bit / 8] >> (7 - bit % 8)) & 1; }

class BitWriter {
 public:
  void Put(unsigned value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      // A new zero byte is started whenever the bit position reaches a byte boundary.
      if (bits_ % 8 == 0) out_.push_back(0);
      if ((value >> i) & 1) out_.back() |= static_cast<uint8_t>(0x80 >> (bits_ % 8));
      ++bits_;
    }
  }
  // The first `count` bits of `data`.
  void Copy(const uint8_t* data, int count) {
    // Replaces whatever the writer held: whole bytes are copied directly, and only the last
    // partial byte goes bit by bit.
    out_.assign(data, data + count / 8);
    bits_ = count / 8 * 8;
    for (int bit = bits_; bit < count; ++bit) Put(BitAt(data, bit), 1);
  }
  const std::vector<uint8_t>& bytes() const { return out_; }

 private:
  std::vector<uint8_t> out_;
  int bits_ = 0;
};

// Bits of a fill element of `count` payload bytes.
int FillBits(int count) { return 3 + 4 + (count >= 15 ? 8 : 0) + 8 * count; }

}  // namespace

bool PadAacFrame(AVPacket* packet, int bytes) {
  if (!packet->data || packet->size <= 0 || bytes <= packet->size) return false;
  // Only alignment zeros follow the end marker, three set bits.
  int last = packet->size * 8 - 1;
  while (last >= 0 && !BitAt(packet->data, last)) --last;
  // The end marker is three set bits, so the last set bit and the two before it must all be 1.
  if (last < 2 || !BitAt(packet->data, last - 1) || !BitAt(packet->data, last - 2)) return false;
  const int kept = last - 2;
  int count = std::min(kMaxFillBytes, bytes);
  while (count > 0 && (kept + FillBits(count) + 3 + 7) / 8 > bytes) --count;
  if (count <= 0) return false;
  BitWriter out;
  out.Copy(packet->data, kept);
  out.Put(kIdFill, 3);
  if (count >= 15) {
    out.Put(15, 4);
    out.Put(static_cast<unsigned>(count - 14), 8);
  } else {
    out.Put(static_cast<unsigned>(count), 4);
  }
  out.Put(0, 4);  // extension type: fill
  out.Put(0, 4);  // fill nibble
  // The count includes the byte made of the two nibbles above, so count - 1 filler bytes follow.
  for (int i = 1; i < count; ++i) out.Put(0xA5, 8);
  out.Put(kIdEnd, 3);
  const int grown = static_cast<int>(out.bytes().size());
  // The packet is grown only when the result is larger, and memcpy then overwrites all of its
  // bytes.
  if (grown <= packet->size || av_grow_packet(packet, grown - packet->size) < 0) return false;
  std::memcpy(packet->data, out.bytes().data(), out.bytes().size());
  return true;
}

}  // namespace nls
