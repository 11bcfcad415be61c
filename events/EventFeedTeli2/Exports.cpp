// EventFeedTeli2.so: the receiver of event pictures that cameras upload by FTP.
#include "KestraLib/PluginExports.h"
#include "events/EventFile.h"

KESTRA_EXPORT_C KestraLib::IEventFeed* CreateEventFeed() {
  return KestraLib::NewPluginObject<KestraLib::FtpEventReceiver::GroupBinaryTaker<EventData>>();
}

KESTRA_EXPORT_C void DeleteEventFeed(KestraLib::IEventFeed* feed) { delete feed; }
