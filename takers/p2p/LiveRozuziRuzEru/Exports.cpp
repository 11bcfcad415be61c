// LiveRozuziRuzEru.so: the live taker of the P2P cameras.
#include "KestraLib/PluginExports.h"
#include "platform/trace.h"
#include "ruzeru/BinaryTakerLive.h"

KESTRA_EXPORT_C KestraLib::IBinaryTakerLive* CreateBinaryTakerLive() {
  platform::OutputDebugString("CreateBinaryTakerLive\n");
  return KestraLib::NewPluginObject<CBinaryTakerLive>();
}

// Deletes through the interface's virtual destructor, inside the module that created the object; a
// null pointer is only traced, since deleting null does nothing.
KESTRA_EXPORT_C void DeleteBinaryTakerLive(KestraLib::IBinaryTakerLive* object) {
  platform::OutputDebugString("DeleteBinaryTakerLive\n");
  delete object;
}
