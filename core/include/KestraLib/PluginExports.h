// The export pairs of the plug-in kinds. A library exports, for each kind it provides, a Create
// export without arguments that returns a new object (null when it cannot be made) and a Delete
// export that destroys it through its virtual destructor (null does nothing). An object is
// destroyed only by the Delete export of the library that made it.
//
// A plug-in defines its pair in one small exports file:
//   KESTRA_DEFINE_PLUGIN_EXPORTS(MotionVisualizer, MyCamera::CH264Visualizer)
#pragma once

#include "platform/export.h"

#include <new>

namespace KestraLib {
class IBinaryTakerLive;
class IMotionVisualizer;
class IAudioWavelizer;
class IImageVisualizer;
class ICameraController;
class IEventFeed;
class IBinarySender;
class IAudioOutWavelizer;
class ICameraConfigChecker;
}  // namespace KestraLib

KESTRA_EXPORT_C KestraLib::IBinaryTakerLive* CreateBinaryTakerLive();
KESTRA_EXPORT_C void DeleteBinaryTakerLive(KestraLib::IBinaryTakerLive* object);
KESTRA_EXPORT_C KestraLib::IMotionVisualizer* CreateMotionVisualizer();
KESTRA_EXPORT_C void DeleteMotionVisualizer(KestraLib::IMotionVisualizer* object);
KESTRA_EXPORT_C KestraLib::IAudioWavelizer* CreateAudioWavelizer();
KESTRA_EXPORT_C void DeleteAudioWavelizer(KestraLib::IAudioWavelizer* object);
KESTRA_EXPORT_C KestraLib::IImageVisualizer* CreateImageVisualizer();
KESTRA_EXPORT_C void DeleteImageVisualizer(KestraLib::IImageVisualizer* object);
KESTRA_EXPORT_C KestraLib::ICameraController* CreateCameraController();
KESTRA_EXPORT_C void DeleteCameraController(KestraLib::ICameraController* object);
KESTRA_EXPORT_C KestraLib::IEventFeed* CreateEventFeed();
KESTRA_EXPORT_C void DeleteEventFeed(KestraLib::IEventFeed* object);
KESTRA_EXPORT_C KestraLib::IBinarySender* CreateBinarySender();
KESTRA_EXPORT_C void DeleteBinarySender(KestraLib::IBinarySender* object);
KESTRA_EXPORT_C KestraLib::IAudioOutWavelizer* CreateAudioOutWavelizer();
KESTRA_EXPORT_C void DeleteAudioOutWavelizer(KestraLib::IAudioOutWavelizer* object);
KESTRA_EXPORT_C KestraLib::ICameraConfigChecker* CreateCameraConfigChecker();
KESTRA_EXPORT_C void DeleteCameraConfigChecker(KestraLib::ICameraConfigChecker* object);

namespace KestraLib {

// The signatures of the exports as a host binds them.
template <class Interface>
using CreateExport = Interface* (*)();
template <class Interface>
using DeleteExport = void (*)(Interface*);

// A new object of a plug-in class for a Create export: null when it cannot be made.
template <class T>
T* NewPluginObject() noexcept {
  try {
    return new T();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace KestraLib

#define KESTRA_DEFINE_PLUGIN_EXPORTS(Kind, Class)                                              \
  KESTRA_EXPORT_C KestraLib::I##Kind* Create##Kind() { return KestraLib::NewPluginObject<Class>(); } \
  KESTRA_EXPORT_C void Delete##Kind(KestraLib::I##Kind* object) { delete object; }
