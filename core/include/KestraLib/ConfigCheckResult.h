// The result of a configuration check: seven ints (communication, access, model, three
// completion flags, control) in a record that the checker module makes and that carries that
// module's free function, held behind a move-only handle. The host keeps an empty handle as
// its holder; storing a new result into it releases the old one through the old record's own
// free function, whichever library does the storing.
#pragma once

#include "KestraLib/SelfFreeing.h"
#include "platform/export.h"

#include <array>

namespace KestraLib {

class KESTRA_VISIBLE CConfigCheckResult {
 public:
  // The positions of the seven values.
  enum Item { kCommunication = 0, kAccess, kModel, kCompleted1, kCompleted2, kCompleted3, kControl, kItems };

  // All seven values.
  static CConfigCheckResult Make(int communication, int access, int model, int completed1, int completed2,
                                 int completed3, int control);
  // The first three, 0 for the rest.
  static CConfigCheckResult Make(int communication, int access, int model);
  // The first three and the control judgement, 0 for the three completion flags.
  static CConfigCheckResult MakeWithControl(int communication, int access, int model, int control);

  CConfigCheckResult() noexcept;  // empty
  CConfigCheckResult(CConfigCheckResult&& other) noexcept;
  CConfigCheckResult& operator=(CConfigCheckResult&& other) noexcept;
  CConfigCheckResult(const CConfigCheckResult&) = delete;
  CConfigCheckResult& operator=(const CConfigCheckResult&) = delete;
  ~CConfigCheckResult();

  bool IsEmpty() const { return m_record == nullptr; }
  // The value at an Item position; 0 when empty or out of range.
  int Get(int item) const;
  // All seven in order; zeros when empty.
  std::array<int, kItems> Values() const;
  // Releases the record; the handle is empty afterwards.
  void Reset() noexcept;

 private:
  struct Record;
  explicit CConfigCheckResult(Record* record) noexcept : m_record(record) {}
  Record* m_record;
};

}  // namespace KestraLib
