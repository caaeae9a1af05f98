/*
 * Encodes and decodes Base64 and swaps its characters between the standard alphabet and a
 * caller's. Both directions pass 6-bit groups through a 32-bit integer: the encoder takes three
 * bytes at a time, the decoder one character at a time. The encoder and decoder know only the
 * standard alphabet, so a caller alphabet is applied as a separate pass over the finished text.
 */
#include "oryxlib/core/util/base64.h"

#include <array>
#include <cstdint>

namespace oryx {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of each byte in the standard alphabet, -1 outside, -2 for "=".
const std::array<int8_t, 256>& DecodeTable() {
  static const std::array<int8_t, 256> table = [] {
    std::array<int8_t, 256> t;
    t.fill(-1);
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    // A value apart from -1 lets "=" pass the decoder's check for foreign bytes.
    t['='] = -2;
    return t;
  }();
  return table;
}

}  // namespace

bool Base64EncodeString(const std::string& bytes, std::string* out) {
  out->clear();
  const size_t n = bytes.size();
  // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out->reserve((n + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    // "abc" becomes 0x616263, which splits into 24, 22, 9 and 35, giving "YWJj".
    uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out->push_back(kAlphabet[(v >> 18) & 63]);
    out->push_back(kAlphabet[(v >> 12) & 63]);
    out->push_back(kAlphabet[(v >> 6) & 63]);
    out->push_back(kAlphabet[v & 63]);
  }
  // A single byte left over fills two characters, the second padded with zero bits: "a" gives
  // "YQ==".
  if (n - i == 1) {
    uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    out->push_back(kAlphabet[(v >> 18) & 63]);
    out->push_back(kAlphabet[(v >> 12) & 63]);
    out->append("==");
  } else if (n - i == 2) {
    uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out->push_back(kAlphabet[(v >> 18) & 63]);
    out->push_back(kAlphabet[(v >> 12) & 63]);
    out->push_back(kAlphabet[(v >> 6) & 63]);
    out->push_back('=');
  }
  return !out->empty();
}

bool Base64DecodeString(const std::string& text, std::string* out) {
  out->clear();
  const auto& table = DecodeTable();
  size_t end = text.size();
  while (end > 0 && text[end - 1] == '=') --end;  // the padding run
  // The whole text is checked before anything is written, so a foreign byte leaves out empty.
  for (size_t i = 0; i < text.size(); ++i) {
    if (table[static_cast<unsigned char>(text[i])] == -1) return false;
  }
  // One leftover character carries 6 bits, too few for a byte.
  if (end % 4 == 1) return false;
  out->reserve(end / 4 * 3 + 2);
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < end; ++i) {
    int v = table[static_cast<unsigned char>(text[i])];
    if (v < 0) v = 0;  // an "=" inside the data counts as 0
    // For "YQ", acc is 24 * 64 + 16 = 1552 with 12 bits; shifting right by 4 gives 97, "a", and
    // the last 4 bits are dropped. Older bits may run off the top of acc, as only the lowest ones
    // are still read.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out->push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return !out->empty();
}

void Base64ToAlphabet(std::string* text, const std::string& alphabet) {
  std::array<char, 256> map{};
  for (int v = 0; v < 64 && v < static_cast<int>(alphabet.size()); ++v) {
    // "=" is not among these 64 characters, so padding is turned into 0 as well.
    map[static_cast<unsigned char>(kAlphabet[v])] = alphabet[v];
  }
  for (char& c : *text) c = map[static_cast<unsigned char>(c)];
}

void Base64FromAlphabet(std::string* text, const std::string& alphabet) {
  std::array<char, 256> map{};
  for (int v = 0; v < 64 && v < static_cast<int>(alphabet.size()); ++v) {
    // If the alphabet repeats a byte, its later position wins.
    map[static_cast<unsigned char>(alphabet[v])] = kAlphabet[v];
  }
  for (char& c : *text) c = map[static_cast<unsigned char>(c)];
}

}  // namespace oryx
