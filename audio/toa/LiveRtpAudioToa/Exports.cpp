// The exports of LiveRtpAudioToa.so: the TOA live taker and its talk-back sender.
#include "KestraLib/PluginExports.h"
#include "platform/trace.h"
#include "toa/BinarySender.h"
#include "toa/BinaryTakerLive.h"

// The caller owns the object and gives it back through DeleteBinaryTakerLive, so that it is
// created and freed inside the same module.
KESTRA_EXPORT_C KestraLib::IBinaryTakerLive* CreateBinaryTakerLive() {
  platform::OutputDebugString(L"CreateBinaryTakerLive\n");
  return KestraLib::NewPluginObject<toa::CBinaryTakerLive>();
}

KESTRA_EXPORT_C void DeleteBinaryTakerLive(KestraLib::IBinaryTakerLive* taker) {
  platform::OutputDebugString(L"DeleteBinaryTakerLive\n");
  delete taker;
}

KESTRA_EXPORT_C KestraLib::IBinarySender* CreateBinarySender() {
  platform::OutputDebugString(L"CreateBinarySender\n");
  return KestraLib::NewPluginObject<toa::CBinarySender>();
}

// Deletes through the interface pointer, which reaches the destructor of CBinarySender because
// that is virtual. A null pointer is only traced.
KESTRA_EXPORT_C void DeleteBinarySender(KestraLib::IBinarySender* sender) {
  platform::OutputDebugString(L"DeleteBinarySender\n");
  delete sender;
}
