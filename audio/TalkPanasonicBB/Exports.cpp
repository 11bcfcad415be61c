// The exports of TalkPanasonicBB.so.
#include "KestraLib/PluginExports.h"
#include "PanasonicAudioOutThread.h"

// Creates the sender around CPanasonicAudioOutThread::Make and deletes it through the matching
// helper.
KESTRA_EXPORT_C KestraLib::IBinarySender* CreateBinarySender() {
  return CreateHttpAudioSender(&CPanasonicAudioOutThread::Make);
}

KESTRA_EXPORT_C void DeleteBinarySender(KestraLib::IBinarySender* sender) { DeleteHttpAudioSender(sender); }
