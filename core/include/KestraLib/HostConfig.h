// The configurations a plug-in host passes besides the media stream ones: the plug-in and model
// folders, the camera model's file name, the audio sent to a camera, and the event takers'
// configuration. Each follows the configuration pattern: one owned key-value list (empty means
// not configured), deep copies, getters of required keys that throw the list's missing-key
// error. Plug-ins that keep one keep their own copy.
#pragma once

#include "KestraLib/MediaConfig.h"

#include <memory>
#include <string>

namespace KestraLib {

class CKeyValueList;

// "DllPath": the folder of the plug-in libraries; "ModelXmlPath": the folder of the
// camera-model files.
class CPathConfig {
 public:
  CPathConfig();
  CPathConfig(const std::wstring& dllPath, const std::wstring& modelXmlPath);
  CPathConfig(const CPathConfig& other);
  CPathConfig& operator=(const CPathConfig& other);
  ~CPathConfig();

  std::wstring GetDllPath() const;
  std::wstring GetModelXmlPath() const;
  bool operator==(const CPathConfig& other) const;

  const CKeyValueList& GetKeyValueList() const { return *m_list; }

 private:
  std::unique_ptr<CKeyValueList> m_list;
};

// "ModelXmlName": the camera model's file name, without folder and without ".xml".
class CModelConfig {
 public:
  CModelConfig();
  explicit CModelConfig(const std::wstring& modelXmlName);
  CModelConfig(const CModelConfig& other);
  CModelConfig& operator=(const CModelConfig& other);
  ~CModelConfig();

  std::wstring GetModelXmlName() const;
  bool operator==(const CModelConfig& other) const;

  const CKeyValueList& GetKeyValueList() const { return *m_list; }

 private:
  std::unique_ptr<CKeyValueList> m_list;
};

// The audio encoded and sent to a camera: "Format" and "Transport", the key names of the audio
// configuration; the camera-model file gives them under "AudioOut_".
class CAudioOutConfig {
 public:
  CAudioOutConfig();
  CAudioOutConfig(const std::wstring& format, const std::wstring& transport);
  CAudioOutConfig(const CAudioOutConfig& other);
  CAudioOutConfig& operator=(const CAudioOutConfig& other);
  ~CAudioOutConfig();

  // prefix + "FormatTransport" (split like "G711-RTP"), else prefix + "Format" and
  // prefix + "Transport"; neither: an empty configuration. A FormatTransport that does not split
  // throws CException_UserDataError "Bad FormatTransport format.".
  static CAudioOutConfig FromPrefixedKeys(const std::wstring& prefix, const TextMap& map);
  // Clears out; writes prefix + "Format" and prefix + "Transport" unless empty.
  void ToPrefixedKeys(TextMap& out, const std::wstring& prefix) const;

  bool IsValid() const;
  bool operator==(const CAudioOutConfig& other) const;
  bool operator!=(const CAudioOutConfig& other) const { return !(*this == other); }

  std::wstring GetFormat() const;
  std::wstring GetTransport() const;
  std::wstring GetFormatTransport() const;

  const CKeyValueList& GetKeyValueList() const { return *m_list; }

 private:
  std::unique_ptr<CKeyValueList> m_list;
};

// The event takers' configuration: an event list ("Event.Folder" text; "Event.PreImage",
// "Event.IntervalAddSec", "Event.ReceiveTimeOut", "Event.LimitSeconds", "Event.LimitMegaBytes"
// ints) and the motion configuration of the event pictures (empty unless the model gives
// picture keys).
class CEventMotionConfig {
 public:
  CEventMotionConfig();
  CEventMotionConfig(const CEventMotionConfig& other);
  CEventMotionConfig& operator=(const CEventMotionConfig& other);
  ~CEventMotionConfig();

  // Reads eventPrefix + PreImage, Folder, IntervalAddSec, ReceiveTimeOut, LimitSeconds and
  // LimitMegaBytes where present (the integers as decimal ints; the two limits also as unsigned
  // decimal up to 4294967295, kept as the same 32 bits), and the picture configuration when any
  // key contains picturePrefix. Bad integers throw boost::bad_lexical_cast.
  static CEventMotionConfig FromPrefixedKeys(const std::wstring& eventPrefix,
                                             const std::wstring& picturePrefix,
                                             const TextMap& map);
  // Clears out; unless the event list is empty writes the picture keys, the folder (required),
  // the three signed integers and the two limits as unsigned decimal, each where present.
  void ToPrefixedKeys(TextMap& out, const std::wstring& eventPrefix,
                      const std::wstring& picturePrefix) const;

  bool IsValid() const;  // the event list is not empty
  bool operator==(const CEventMotionConfig& other) const;
  bool operator!=(const CEventMotionConfig& other) const { return !(*this == other); }

  std::wstring GetFolder() const;
  int GetPreImage() const;
  int GetIntervalAddSec() const;
  int GetReceiveTimeOut() const;
  unsigned int GetLimitSeconds() const;
  unsigned int GetLimitMegaBytes() const;

  const CKeyValueList& GetKeyValueList() const;
  const CMotionConfig& GetMotionConfig() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace KestraLib
