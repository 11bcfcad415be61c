// The exports of the HTTP audio-in takers (LiveHttpAudioSonyV704.so and LiveHttpAudio.so).
#include "KestraLib/PluginExports.h"
#include "httpaudioin/BinaryTakerLive.h"
#include "platform/trace.h"

// The taker belongs to the caller, who gives it back through DeleteBinaryTakerLive, so the library
// that allocated it also frees it.
KESTRA_EXPORT_C KestraLib::IBinaryTakerLive* CreateBinaryTakerLive() {
  platform::OutputDebugString(L"CreateBinaryTakerLive(HttpAudioIn)\n");
  return KestraLib::NewPluginObject<CBinaryTakerLive>();
}

// Null is allowed, as delete then does nothing.
KESTRA_EXPORT_C void DeleteBinaryTakerLive(KestraLib::IBinaryTakerLive* taker) {
  platform::OutputDebugString(L"DeleteBinaryTakerLive(HttpAudioIn)\n");
  delete taker;
}
