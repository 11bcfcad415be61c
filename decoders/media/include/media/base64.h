// Base64 of RFC 4648 (standard alphabet, "=" padding, no line breaks) as used by the
// decode parameters "sprop-parameter-sets", "sequence_header" and "gov_header".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The Base64 text of the bytes; zero bytes (or a null pointer) give an empty text.
std::string Base64Encode(const std::uint8_t* bytes, std::size_t length);

// Decodes a text as one run. Characters outside the alphabet ("=", ",", blanks, anything
// else) are skipped; each complete group of four alphabet characters gives three bytes and
// a final partial group of n characters gives (6n div 8) bytes. Never fails.
std::vector<std::uint8_t> Base64Decode(std::string_view text);
