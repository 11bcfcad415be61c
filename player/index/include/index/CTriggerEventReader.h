// The recording-server client's reader of the trigger-event index of a leaf folder, for one
// search: created through the class registry, released with this object. A class that is
// not registered, or a call that fails, means no trigger events.
#pragma once

#include <cstdint>
#include <string>

#include "RecServerClient/RecServerClientInterfaces.h"
#include "platform/com.h"

class CTriggerEventReader {
 public:
  struct Event {
    std::wstring time;  // "YYYY-MM-DD hh:mm:ss.mmm"
    std::int64_t pre = 0;   // seconds recorded before the event
    std::int64_t post = 0;  // seconds recorded after it
  };

  // Creates the reader object; false when the class cannot be created.
  bool Create();
  // The number of events of the folder's index; false when there is no reader or the call
  // fails. A path that is no folder gives -1, as the reader answers.
  bool GetEventCount(const std::wstring& folder, long* count);
  // Event index of the folder; false when the call fails or the reader reports no event there.
  bool GetEventInfo(const std::wstring& folder, long index, Event* event);

 private:
  platform::CComPtr<IKestraViewPlayTriggerEvent> m_reader;
};
