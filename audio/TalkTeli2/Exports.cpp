// The exports of TalkTeli2.so.
#include "KestraLib/PluginExports.h"
#include "TeliAudioOutThread.h"

// Creates the sender around CTeliAudioOutThread::Make and deletes it through the matching helper.
KESTRA_EXPORT_C KestraLib::IBinarySender* CreateBinarySender() {
  return CreateHttpAudioSender(&CTeliAudioOutThread::Make);
}

KESTRA_EXPORT_C void DeleteBinarySender(KestraLib::IBinarySender* sender) { DeleteHttpAudioSender(sender); }
