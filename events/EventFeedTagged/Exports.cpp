// EventFeedTagged.so: the tagged event feed (events by the kind tags of the names).
#include "KestraLib/PluginExports.h"
#include "events/EventFeedTagged.h"
#include "events/EvnBinaryTaker.h"
#include "platform/trace.h"

KESTRA_EXPORT_C KestraLib::IEventFeed* CreateEventFeed() {
  platform::OutputDebugString("CreateEventFeed\n");
  return KestraLib::NewPluginObject<events::CEvnBinaryTakerOf<events::CEventBinaryThreadTagged>>();
}

KESTRA_EXPORT_C void DeleteEventFeed(KestraLib::IEventFeed* feed) {
  platform::OutputDebugString("DeleteEventFeed\n");
  delete feed;
}
