/*
 * Converts between bytes and Base64 text. The encoder takes three bytes at a time and pads the
 * last group with '='; the decoder looks characters up in a reverse table built at compile time
 * from the same alphabet, so the two directions cannot drift apart.
 */
#include "media/base64.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of each alphabet character, -1 for every other byte.
constexpr std::array<std::int8_t, 256> MakeValues() {
  std::array<std::int8_t, 256> values{};
  for (auto& v : values) v = -1;
  for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return values;
}
constexpr auto kValues = MakeValues();

}  // namespace

std::string Base64Encode(const std::uint8_t* bytes, std::size_t length) {
  std::string text;
  if (bytes == nullptr || length == 0) return text;
  text.reserve((length + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    // Three bytes become four 6-bit indices, high bits first: 4D 61 6E gives 19, 22, 5, 46, which
    // is "TWFu".
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    text += kAlphabet[(v >> 18) & 63];
    text += kAlphabet[(v >> 12) & 63];
    text += kAlphabet[(v >> 6) & 63];
    text += kAlphabet[v & 63];
  }
  const std::size_t rest = length - i;
  // One byte left fills two characters, the second padded with zero bits: 4D becomes "TQ==".
  if (rest == 1) {
    const std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    text += kAlphabet[(v >> 18) & 63];
    text += kAlphabet[(v >> 12) & 63];
    text += "==";
  } else if (rest == 2) {
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
    text += kAlphabet[(v >> 18) & 63];
    text += kAlphabet[(v >> 12) & 63];
    text += kAlphabet[(v >> 6) & 63];
    text += '=';
  }
  return text;
}

// Bytes outside the alphabet, '=' and line breaks included, are skipped and do not end the
// decoding. Fewer than 8 bits left at the end are dropped: "TQ==" carries 12 bits and yields the
// single byte 4D.
std::vector<std::uint8_t> Base64Decode(std::string_view text) {
  std::size_t characters = 0;  // sizing pass: the result is exactly 6 bits per alphabet character
  for (const char c : text) characters += kValues[static_cast<unsigned char>(c)] >= 0;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(characters * 6 / 8);
  std::uint32_t bits = 0;  // pending bits, most significant first
  int count = 0;           // number of pending bits
  for (const char c : text) {
    const int v = kValues[static_cast<unsigned char>(c)];
    if (v < 0) continue;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<std::uint8_t>(bits >> count));
      // Clears the bits already written out, so at most 6 stay pending.
      bits &= (1u << count) - 1;
    }
  }
  return bytes;
}
