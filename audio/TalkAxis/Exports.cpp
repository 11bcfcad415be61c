// The exports of TalkAxis.so.
#include "KestraLib/PluginExports.h"
#include "AxisAudioOutThread.h"

// Creates the sender around CAxisAudioOutThread::Make and deletes it through the matching helper.
KESTRA_EXPORT_C KestraLib::IBinarySender* CreateBinarySender() {
  return CreateHttpAudioSender(&CAxisAudioOutThread::Make);
}

KESTRA_EXPORT_C void DeleteBinarySender(KestraLib::IBinarySender* sender) { DeleteHttpAudioSender(sender); }
