// The exports of TalkElmo.so.
#include "KestraLib/PluginExports.h"
#include "ElmoAudioOutThread.h"

// Creates the sender around CElmoAudioOutThread::Make and deletes it through the matching helper.
KESTRA_EXPORT_C KestraLib::IBinarySender* CreateBinarySender() {
  return CreateHttpAudioSender(&CElmoAudioOutThread::Make);
}

KESTRA_EXPORT_C void DeleteBinarySender(KestraLib::IBinarySender* sender) { DeleteHttpAudioSender(sender); }
