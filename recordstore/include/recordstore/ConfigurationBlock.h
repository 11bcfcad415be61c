// The configuration block of an option record: "MCFG", a length word B, a pair count and the
// key-value pairs, each text as UTF-16LE behind its uint32 byte length. The block's texts are
// outside input: every length is checked against the record before it is used.
#pragma once

#include "KestraLib/MediaConfig.h"

#include <cstdint>

// Adds the block's pairs to map (a key already there keeps its value) and answers true when
// the record is a configuration block: at least 20 bytes, the magic, and at least B - 4
// bytes. Reading stops at the first pair that does not lie wholly inside the record (the
// pairs before it are kept).
bool ReadConfigurationBlock(const std::uint8_t* data, std::uint32_t length, KestraLib::TextMap& map);
