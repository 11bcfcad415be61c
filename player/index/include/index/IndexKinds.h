// The numbers the recorded-data index gives a camera's recordings and folder trees. These
// record kinds are the index's own (5 = not a record); the player's recording kinds (1
// continuous, 2 event, 3 trigger event) are another numbering.
#pragma once

#include <cstdint>

namespace IndexRecordKind {
inline constexpr std::int32_t kBasic = 1;         // record type "BSIC"
inline constexpr std::int32_t kEvent = 2;         // record type "EVNT"
inline constexpr std::int32_t kSnapshot = 3;      // record type "SNAP"
inline constexpr std::int32_t kTriggerEvent = 4;  // below a trigger-event folder name
inline constexpr std::int32_t kNone = 5;          // a folder, unreadable, or of another type
}  // namespace IndexRecordKind

namespace FolderLayout {
inline constexpr std::int32_t kNative = 1;    // YYYYMMDD/leaf
inline constexpr std::int32_t kExport = 2;    // YYYY年/MM月DD日/leaf of 4 characters
inline constexpr std::int32_t kSnapshot = 3;  // YYYY年/MM月DD日/leaf of another length
inline constexpr std::int32_t kNone = 4;      // not in a date tree
}  // namespace FolderLayout
