// The plug-in loader's creators: from a library name chosen in the camera-model file to a live
// plug-in object whose own library's Delete export destroys it. The library path is
// DllPath + "/" + name + ".dll" (the ".so" module of that stem); each library is loaded and
// each entry bound once per process.
#pragma once

#include "KestraLib/Decoder.h"
#include "KestraLib/DynamicLoader.h"
#include "KestraLib/Plugin.h"
#include "KestraLib/PluginExports.h"

#include <memory>
#include <string>
#include <vector>

namespace KestraLib {

class CPathConfig;
class CMotionConfig;
class CAudioConfig;
class IBinaryTakerLive;
class IImageVisualizer;
class ICameraController;
class IEventFeed;
class IBinarySender;
class IAudioOutWavelizer;
class ICameraConfigChecker;

// Destroys a plug-in object through the Delete export of the library that made it.
template <class Interface>
struct CPluginDeleter {
  DeleteExport<Interface> deleteExport = nullptr;
  void operator()(Interface* object) const {
    if (object && deleteExport) deleteExport(object);
  }
};

// A plug-in object straight from its Create export, released through its Delete export.
template <class Interface>
using CPluginPtr = std::unique_ptr<Interface, CPluginDeleter<Interface>>;

class CFactoryImpl {
 public:
  enum class enDllKind {
    BinaryTakerLive = 0,
    MotionVisualizer = 1,
    AudioWavelizer = 2,
    ImageVisualizer = 3,
    CameraController = 4,
    EventFeed = 5,
    BinarySender = 6,
    AudioOutWavelizer = 7,
    CameraConfigChecker = 8,
  };

  // The shared loader of DllPath + "/" + name + ".dll". DllPath must be an absolute path and
  // name a plain base name (letters, digits, '_', '.', '-'; no separator, no ".."); otherwise
  // CException_InstallDataError.
  static std::shared_ptr<CDynamicLoader> GetLoader(const CPathConfig& paths,
                                                   const std::wstring& name);

  // The Create and Delete export names of a kind, in that order (always the same object).
  static const std::vector<std::wstring>& GetEntryNames(enDllKind kind);

  // A motion visualizer of the library, initialised with the parameters and configuration. It
  // always presents IMotionVisualizerEx; IsEx tells whether the plug-in really has it. If
  // Initialize throws, the object is deleted through the library's Delete export first.
  static std::unique_ptr<IMotionVisualizer> CreateMotionVisualizer(const CPathConfig& paths,
                                                                   const std::wstring& name,
                                                                   const ParameterMap& parameters,
                                                                   const CMotionConfig& config);
  static std::unique_ptr<IAudioWavelizer> CreateAudioWavelizer(const CPathConfig& paths,
                                                               const std::wstring& name,
                                                               const ParameterMap& parameters,
                                                               const CAudioConfig& config);

  // Any kind, not initialised: the object exactly as the Create export made it, for hosts of
  // the kinds without a wrapper. A Create export that answers null gives
  // CException_InstallDataError naming the export.
  template <class Interface>
  static CPluginPtr<Interface> CreatePlugin(const CPathConfig& paths, const std::wstring& name);

  // The kind whose export pair makes objects of Interface.
  template <class Interface>
  static constexpr enDllKind KindOf();

  struct Impl;

 private:
  struct CBoundPair {
    void* createExport;
    void* deleteExport;
  };
  // Loads the library, binds the kind's pair and gives both addresses.
  static CBoundPair Bind(const CPathConfig& paths, const std::wstring& name, enDllKind kind);
  [[noreturn]] static void ThrowNullObject(const CPathConfig& paths, const std::wstring& name,
                                           enDllKind kind);
};

template <class Interface>
constexpr CFactoryImpl::enDllKind CFactoryImpl::KindOf() {
  if constexpr (std::is_same_v<Interface, IBinaryTakerLive>) return enDllKind::BinaryTakerLive;
  else if constexpr (std::is_same_v<Interface, IMotionVisualizer>) return enDllKind::MotionVisualizer;
  else if constexpr (std::is_same_v<Interface, IAudioWavelizer>) return enDllKind::AudioWavelizer;
  else if constexpr (std::is_same_v<Interface, IImageVisualizer>) return enDllKind::ImageVisualizer;
  else if constexpr (std::is_same_v<Interface, ICameraController>) return enDllKind::CameraController;
  else if constexpr (std::is_same_v<Interface, IEventFeed>) return enDllKind::EventFeed;
  else if constexpr (std::is_same_v<Interface, IBinarySender>) return enDllKind::BinarySender;
  else if constexpr (std::is_same_v<Interface, IAudioOutWavelizer>) return enDllKind::AudioOutWavelizer;
  else {
    static_assert(std::is_same_v<Interface, ICameraConfigChecker>, "not a plug-in interface");
    return enDllKind::CameraConfigChecker;
  }
}

template <class Interface>
CPluginPtr<Interface> CFactoryImpl::CreatePlugin(const CPathConfig& paths,
                                                 const std::wstring& name) {
  constexpr enDllKind kind = KindOf<Interface>();
  const CBoundPair pair = Bind(paths, name, kind);
  auto create = reinterpret_cast<CreateExport<Interface>>(pair.createExport);
  CPluginDeleter<Interface> deleter{reinterpret_cast<DeleteExport<Interface>>(pair.deleteExport)};
  CPluginPtr<Interface> object(create(), deleter);
  if (!object) ThrowNullObject(paths, name, kind);
  return object;
}

}  // namespace KestraLib
