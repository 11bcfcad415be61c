/*
 * Carries seven integer results of a configuration check in a self-freeing record that can be
 * moved but is owned by one object at a time. The Make functions fill the record, and Get reads
 * one item by number. An object without a record, whether default-constructed, reset or moved
 * from, reads as zero throughout.
 */
#include "KestraLib/ConfigCheckResult.h"

namespace KestraLib {

struct CConfigCheckResult::Record {
  ReleaseFunction release;
  // Make passes its values by position, so this order must match the order of its arguments.
  int communication, access, model, completed1, completed2, completed3, control;
};

CConfigCheckResult CConfigCheckResult::Make(int communication, int access, int model, int completed1, int completed2,
                                            int completed3, int control) {
  return CConfigCheckResult(
      detail::MakePart<Record>(communication, access, model, completed1, completed2, completed3, control));
}

CConfigCheckResult CConfigCheckResult::Make(int communication, int access, int model) {
  return Make(communication, access, model, 0, 0, 0, 0);
}

CConfigCheckResult CConfigCheckResult::MakeWithControl(int communication, int access, int model, int control) {
  return Make(communication, access, model, 0, 0, 0, control);
}

CConfigCheckResult::CConfigCheckResult() noexcept : m_record(nullptr) {}

CConfigCheckResult::CConfigCheckResult(CConfigCheckResult&& other) noexcept : m_record(other.m_record) {
  other.m_record = nullptr;
}

CConfigCheckResult& CConfigCheckResult::operator=(CConfigCheckResult&& other) noexcept {
  if (this != &other) {
    // Frees the record held so far; the check above keeps a self-move from losing its own.
    Reset();
    m_record = other.m_record;
    other.m_record = nullptr;
  }
  return *this;
}

CConfigCheckResult::~CConfigCheckResult() { Reset(); }

void CConfigCheckResult::Reset() noexcept {
  detail::ReleasePart(m_record);
  // Cleared so that a later Reset or the destructor does not release the record again.
  m_record = nullptr;
}

int CConfigCheckResult::Get(int item) const {
  if (m_record == nullptr) return 0;
  switch (item) {
    case kCommunication: return m_record->communication;
    case kAccess: return m_record->access;
    case kModel: return m_record->model;
    case kCompleted1: return m_record->completed1;
    case kCompleted2: return m_record->completed2;
    case kCompleted3: return m_record->completed3;
    case kControl: return m_record->control;
    // An unknown item number reads as 0, just like an item whose value is 0.
    default: return 0;
  }
}

std::array<int, CConfigCheckResult::kItems> CConfigCheckResult::Values() const {
  std::array<int, kItems> values{};
  for (int i = 0; i < kItems; ++i) values[static_cast<std::size_t>(i)] = Get(i);
  return values;
}

}  // namespace KestraLib
