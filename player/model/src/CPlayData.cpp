/*
 * Wraps one recording item's raw bytes as a play object with a time range and a read position.
 * GetPlayData finds the item at a given time in a camera store and FromItem builds the object from
 * it; Seek and Read then move through the bytes. The range helpers are free functions so that
 * other play objects can share them.
 */
#include "model/CPlayData.h"

#include "model/CPlayMonitorFileStoreCamera.h"
#include "model/IPlayFileItem.h"
#include "model/PlayCalendar.h"

#include <cstring>

CPlayData::CPlayData(timeval32 begin, timeval32 end, const void* data, int size,
                     boost::shared_ptr<const CPlayRawData> holder)
    : m_begin(begin),
      m_end(end),
      m_data(static_cast<const std::uint8_t*>(data)),
      m_size(size),
      m_holder(std::move(holder)) {}

boost::shared_ptr<CPlayData> CPlayData::FromItem(IPlayFileItem& item) {
  void* data = nullptr;
  int size = 0;
  // Travels with the bare data pointer into the new object, which refers to the bytes without
  // copying them.
  boost::shared_ptr<const CPlayRawData> holder;
  item.GetRawData(&data, &size, &holder);
  if (data == nullptr || size <= 0) {
    data = nullptr;
    size = 0;
  }
  // Play times are 32-bit calendar seconds: the low 32 bits of the item's times.
  const timeval32 begin{static_cast<std::int32_t>(item.GetBeginTime()), 0};
  const timeval32 end{static_cast<std::int32_t>(item.GetEndTime()), 0};
  return boost::shared_ptr<CPlayData>(new CPlayData(begin, end, data, size, std::move(holder)));
}

BOOL32 CPlayData::IsSameRange(IPlayObject* other) { return other != nullptr && playdata::IsSameRange(*this, *other); }

BOOL32 CPlayData::Contains(timeval32 time) { return playdata::Contains(m_begin, m_end, time); }

BOOL32 CPlayData::Seek(int position) {
  // The position just past the last byte is allowed; Read then returns 0.
  if (position < 0 || position > m_size) return false;
  m_position = position;
  return true;
}

int CPlayData::Read(void* buffer, int length) {
  if (m_position > m_size || length <= 0 || m_data == nullptr) return 0;
  // Cuts the read to what is left: with 100 bytes, position 90 and length 32, n is 10.
  const int n = length < m_size - m_position ? length : m_size - m_position;
  if (n <= 0) return 0;
  std::memcpy(buffer, m_data + m_position, std::size_t(n));
  m_position += n;
  return n;
}

namespace playdata {

bool IsSameRange(IPlayObject& self, IPlayObject& other) {
  const timeval32 a = self.GetBeginTime(), b = self.GetEndTime();
  const timeval32 c = other.GetBeginTime(), d = other.GetEndTime();
  return a.tv_sec == c.tv_sec && a.tv_usec == c.tv_usec && b.tv_sec == d.tv_sec && b.tv_usec == d.tv_usec;
}

// The end is exclusive: with an end of 20 s and 500000 us, 499999 us in that second is inside and
// 500000 us is not. The begin is compared by whole seconds.
bool Contains(timeval32 begin, timeval32 end, timeval32 t) {
  if (t.tv_sec < begin.tv_sec) return false;
  return t.tv_sec < end.tv_sec || (t.tv_sec == end.tv_sec && t.tv_usec < end.tv_usec);
}

bool GetPlayData(CPlayMonitorFileStoreCamera& store, timeval32 time, boost::shared_ptr<IPlayObject>& out) {
  boost::shared_ptr<IPlayFileItem> item;
  try {
    item = store.GetItemAt(time.tv_sec, time.tv_usec);
  } catch (const CAtlException&) {
    return false;
  }
  // As on the other false return, out keeps its earlier value.
  if (!item || item->IsPlaceholder()) return false;
  out = CPlayData::FromItem(*item);
  return true;
}

}  // namespace playdata
