// The play data a tool-bar item gets for one camera at one time: the span of the record file
// that covers the time and its bytes as a stream with a read position. The bytes are the
// frame drawer's raw-data buffer, not a copy; the object holds a share of that buffer, so it
// stays readable after the camera store has dropped the item. No lock: the read position
// belongs to whoever holds the object.
#pragma once

#include "ToolbarAbi/PlayExtension.h"
#include "model/CPlayRawData.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>

class CPlayMonitorFileStoreCamera;
class IPlayFileItem;

class CPlayData final : public IPlayObject {
 public:
  CPlayData() = default;
  // holder keeps data valid (null when the caller keeps it valid itself).
  CPlayData(timeval32 begin, timeval32 end, const void* data, int size,
            boost::shared_ptr<const CPlayRawData> holder = {});

  // The object of an item that is not a placeholder: its begin and end seconds and the raw
  // bytes its drawer holds (none for items without them).
  static boost::shared_ptr<CPlayData> FromItem(IPlayFileItem& item);

  timeval32 GetBeginTime() override { return m_begin; }
  timeval32 GetEndTime() override { return m_end; }
  BOOL32 IsSameRange(IPlayObject* other) override;
  BOOL32 Contains(timeval32 time) override;
  BOOL32 HasData() override { return m_data != nullptr && m_size > 0; }
  BOOL32 Seek(int position) override;
  int Read(void* buffer, int length) override;

 private:
  timeval32 m_begin{};
  timeval32 m_end{};
  const std::uint8_t* m_data = nullptr;
  std::int32_t m_size = 0;
  std::int32_t m_position = 0;
  boost::shared_ptr<const CPlayRawData> m_holder;
};

namespace playdata {

// Equal begin and end, seconds and microseconds, each read through the objects' own slots.
bool IsSameRange(IPlayObject& self, IPlayObject& other);
// begin seconds <= t seconds and t before end (the microseconds of begin are not compared).
bool Contains(timeval32 begin, timeval32 end, timeval32 t);

// The play data of the store's item at the time: false, out untouched, when the item is a
// placeholder or the time has no local hour.
bool GetPlayData(CPlayMonitorFileStoreCamera& store, timeval32 time, boost::shared_ptr<IPlayObject>& out);

}  // namespace playdata
