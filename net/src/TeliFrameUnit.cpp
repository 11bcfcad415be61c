/*
 * Collects one unit of a stream, a fixed-size header and its payload, from chunks of any size.
 * Give is called with each chunk until payloadCount reaches PayloadLength, then TakePayload hands
 * out a copy.
 */
#include "net/TeliFrameUnit.h"

#include <algorithm>
#include <cstring>
#include <new>

TeliFrameUnit::TeliFrameUnit(const std::uint8_t* header_, std::uint32_t storedTypes_)
    : header(header_), payloadStart(nullptr), headerCopy(new std::uint8_t[TeliUnitHeader::kSize]), payload(nullptr),
      payloadCount(0), storedTypes(storedTypes_) {
  // header points into the caller's buffer, which may be overwritten later; this copy lives as
  // long as the unit.
  std::memcpy(headerCopy, header_, TeliUnitHeader::kSize);
}

TeliFrameUnit::~TeliFrameUnit() {
  delete[] headerCopy;
  delete[] payload;
}

std::size_t TeliFrameUnit::Give(const std::uint8_t* bytes, std::size_t given, bool* allocated) {
  *allocated = true;
  const std::uint32_t length = PayloadLength();
  const std::size_t wanted = length - payloadCount;
  const std::size_t taken = std::min(wanted, given);
  // Bytes of a type that is not stored are counted but not kept, so the unit still completes. With
  // length 1000, 900 counted and 250 given, 100 are taken and 150 returned.
  if (IsStored() && taken > 0) {
    if (payload == nullptr) {
      payload = new (std::nothrow) std::uint8_t[length]();
      if (payload == nullptr) {
        *allocated = false;
        return 0;
      }
    }
    std::memcpy(payload + payloadCount, bytes, taken);
  }
  payloadCount += static_cast<std::uint32_t>(taken);
  return given - taken;
}

// The caller owns the result and frees it with delete[]. A complete unit without a stored payload
// sets length yet returns null.
std::uint8_t* TeliFrameUnit::TakePayload(int& length, TeliFrameUnit* unit) {
  length = 0;
  if (unit == nullptr || unit->payloadCount != unit->PayloadLength()) return nullptr;
  length = static_cast<int>(unit->payloadCount);
  if (unit->payload == nullptr) return nullptr;
  auto* copy = new (std::nothrow) std::uint8_t[unit->payloadCount > 0 ? unit->payloadCount : 1];
  if (copy != nullptr && unit->payloadCount > 0) std::memcpy(copy, unit->payload, unit->payloadCount);
  return copy;
}

void DeleteTeliFrameUnit(TeliFrameUnit* unit) { delete unit; }
