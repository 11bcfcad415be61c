// EventFeed.so: the folder-watching event feed (pictures and event-data files).
#include "KestraLib/PluginExports.h"
#include "events/EvnBinaryTaker.h"
#include "platform/trace.h"

KESTRA_EXPORT_C KestraLib::IEventFeed* CreateEventFeed() {
  platform::OutputDebugString("CreateEventFeed\n");
  return KestraLib::NewPluginObject<events::CEvnBinaryTaker>();
}

KESTRA_EXPORT_C void DeleteEventFeed(KestraLib::IEventFeed* feed) {
  platform::OutputDebugString("DeleteEventFeed\n");
  delete feed;
}
