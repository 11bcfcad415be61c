// The configuration checker of Elmo cameras: asks the camera over HTTP for its parameter lists
// (an access check first), reads the model name and one control setting from them, and judges
// them against the camera model's settings into the seven-value check result. Camera and
// network failures become judgements, never exceptions; answer codes, missing and mismatching
// values go to the "info" log, requests (credentials masked) and answers to the "debug" log.
#pragma once

#include "KestraLib/ConfigChecker.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/KeyValueList.h"
#include "KestraLib/HostConfig.h"
#include "checker/CheckerConfigs.h"

#include <map>
#include <memory>
#include <string>

namespace VerifyElmo {

class CCameraConfigChecker : public KestraLib::ICameraConfigChecker {
 public:
  CCameraConfigChecker();
  ~CCameraConfigChecker() override;

  void Initialize(const KestraLib::ParameterMap& settings, const KestraLib::CKeyValueList& camera,
                  const KestraLib::CNetworkConfig& network, const KestraLib::CMotionConfig& motion,
                  const KestraLib::CImageConfig& image, const KestraLib::CAudioConfig& audio,
                  const KestraLib::CKeyValueList& controller, const KestraLib::CAudioOutConfig& audioOut,
                  const KestraLib::CEventMotionConfig& event, const LogSettings& log) override;
  void Check(KestraLib::CConfigCheckResult& holder) override;

  // The parameter list read from one answer: the text of each settings value found as a "/"
  // path of element names in an XML body, or the byte after the first 0x0B of a server-mode
  // packet under "servermode_packet".
  static void ReadAnswerInto(const std::string& body, const std::map<std::wstring, std::wstring>& settings,
                             std::map<std::wstring, std::wstring>& list);
  // The text of the element at the "/" path of element names (the root element's name first);
  // false when the body is not XML (or nests too deeply) or the path names no element.
  static bool FindXmlPath(const std::string& body, const std::wstring& path, std::wstring& text);

 private:
  struct CAnswer {
    int code;
    std::string body;
  };
  enum FetchOutcome { kNotSet = 1, kStopped = 2, kNotInList = 4, kFetched = 8 };

  void RunCheck(KestraLib::CConfigCheckResult& holder);
  CAnswer RequestParameterList(bool accessCheck, const std::wstring* path);
  bool Judge(int code, KestraLib::CConfigCheckResult& holder);
  FetchOutcome Fetch(const std::wstring& name, std::wstring& value, KestraLib::CConfigCheckResult& holder);
  void ReadAnswer(const std::string& body);
  int Compare(const std::wstring& name, const std::wstring& camera, const std::wstring& expected);
  void Debug(const std::wstring& line) const;
  void Info(const std::wstring& line) const;

  std::unique_ptr<checker::CCheckerConfigs> m_configs;
  std::map<std::wstring, std::wstring> m_settings;
  int m_communication = 0, m_access = 0, m_model = 0;
  std::map<std::wstring, std::wstring> m_list;
};

}  // namespace VerifyElmo
