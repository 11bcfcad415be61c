// EventFeedSingleJpeg.so: the single-picture event feed (every picture an event of its own).
#include "KestraLib/PluginExports.h"
#include "events/EventFeedTagged.h"
#include "events/EvnBinaryTaker.h"
#include "platform/trace.h"

KESTRA_EXPORT_C KestraLib::IEventFeed* CreateEventFeed() {
  platform::OutputDebugString("CreateEventFeed\n");
  return KestraLib::NewPluginObject<events::CEvnBinaryTakerOf<events::CEventBinaryThreadSingleJpeg>>();
}

KESTRA_EXPORT_C void DeleteEventFeed(KestraLib::IEventFeed* feed) {
  platform::OutputDebugString("DeleteEventFeed\n");
  delete feed;
}
