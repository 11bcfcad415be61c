// The fuzz entry over the SOAP proxies' answer reader, and its seeds, shared by the libFuzzer
// target and the seed replay test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace SoapAnswerFuzz {

// Reads the bytes as the answer of a few operations (plain parts, nil strings, arrays).
void ReadAnswer(const std::uint8_t* data, std::size_t size);
std::vector<std::vector<std::uint8_t>> Seeds();

}  // namespace SoapAnswerFuzz
