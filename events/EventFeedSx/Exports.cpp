// EventFeedSx.so: the event feed whose event-data parser also takes H.264 event video.
#include "KestraLib/PluginExports.h"
#include "events/EventFeedSx.h"
#include "platform/trace.h"

KESTRA_EXPORT_C KestraLib::IEventFeed* CreateEventFeed() {
  platform::OutputDebugString("CreateEventFeed\n");
  return KestraLib::NewPluginObject<events::CEvnBinaryTakerSx>();
}

KESTRA_EXPORT_C void DeleteEventFeed(KestraLib::IEventFeed* feed) {
  platform::OutputDebugString("DeleteEventFeed\n");
  delete feed;
}
