// The plug-in factory of one camera. Create reads the camera's model file
// (ModelXmlPath + "/" + ModelXmlName + ".xml"), keeps the library chosen for every plug-in kind
// with its parameters, completes the camera's configurations with the file's defaults, builds
// the live-taker composition, and applies the user's proxy server list to every parameter map.
// The Create operations then make plug-in objects through the loader; each call makes a new
// object, which lives on independently of the factory.
//
//   const CPathConfig paths(L"/opt/kestra/KestraLib", L"/opt/kestra/KestraLib/model");
//   CCameraConfigSet configs(CModelConfig(L"TestCamH264G711"), {}, motion, {}, {}, {}, {}, {}, {});
//   auto factory = CCameraFactory::Create(paths, configs);
//   auto visualizer = factory->CreateMotionVisualizer();  // initialised, ready to decode
#pragma once

#include "KestraLib/BinaryTakerLiveFactory.h"
#include "KestraLib/CameraConfigSet.h"
#include "KestraLib/Decoder.h"
#include "KestraLib/HostConfig.h"
#include "KestraLib/ModelXmlParser.h"

#include <cstdint>
#include <memory>
#include <string>

namespace KestraLib {

class CCameraFactory {
 public:
  using enLibraryKind = CModelXmlParser::enLibraryKind;
  using DllInfo = CModelXmlParser::DllInfo;

  // Both arguments are only read. Fails with the configuration lists' missing-key error when
  // "ModelXmlPath" or "ModelXmlName" is absent, CException_InstallDataError when the name is no
  // plain file name (empty, "..", or holding "/", "\" or NUL), and with the parser's and the
  // composition's errors.
  static std::unique_ptr<CCameraFactory> Create(const CPathConfig& paths, const CCameraConfigSet& configs);
  ~CCameraFactory();
  CCameraFactory(const CCameraFactory&) = delete;
  CCameraFactory& operator=(const CCameraFactory&) = delete;

  // A new motion visualizer of the chosen library, initialised with its parameters and the
  // derived motion configuration (the loader's wrapper; it also offers IMotionVisualizerEx).
  // No visualizer chosen: CException_LogicError "no MotionVisualizer for this config".
  std::unique_ptr<IMotionVisualizer> CreateMotionVisualizer() const;
  // The same for the audio wavelizer and the derived audio configuration ("no AudioWavelizer
  // for this config").
  std::unique_ptr<IAudioWavelizer> CreateAudioWavelizer() const;

  // For hosts of the other kinds: the choice of a kind (an empty name when none was chosen),
  // the derived configuration set, the live-taker composition and the path configuration.
  const DllInfo& GetChoice(enLibraryKind kind) const;
  const CCameraConfigSet& GetConfigSet() const;
  const CBinaryTakerLiveFactory& GetLiveTakerComposition() const;
  const CPathConfig& GetPathConfig() const;

  struct Impl;

 private:
  explicit CCameraFactory(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

// The user's proxy server list: the value "ProxyServerList" of the key HKEY_CURRENT_USER
// "Software\Kestra", unless its value "useProxy" is exactly "off" (then 0 and an empty list).
// Returns a Windows status code: 0 with the list (possibly empty), ERROR_FILE_NOT_FOUND (2)
// when the value is absent, ERROR_MORE_DATA (234) when it does not fit 1024 UTF-16 units with
// its terminator. Reads only; no key is created.
std::uint32_t GetProxyServerList(std::wstring& list);

}  // namespace KestraLib
