/*
 * Resolves a camera's configuration set against its model file and keeps the resulting plug-in
 * choices. Create checks the model name, parses the file, joins the parsed configurations with the
 * camera's own slots, fills the live-taker composition and last of all writes the proxy list from
 * the registry into parts and choices. The creators then look up one choice and hand it to
 * CFactoryImpl with the derived configuration. A kind without a library therefore fails at its
 * creator call, not in Create.
 */
#include "KestraLib/CameraFactory.h"

#include "KestraLib/ThrowSite.h"
#include "KestraLib/FactoryImpl.h"
#include "platform/registry.h"
#include "platform/text.h"

#include <array>

namespace KestraLib {

namespace {

constexpr CThrowSite kSite{"$Rev", "./KestraLib_CameraFactory.cpp"};

constexpr std::uint32_t kErrorSuccess = 0;
constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorMoreData = 234;
// The read buffer of a proxy value, in UTF-16 units with the terminator.
constexpr std::size_t kProxyBufferUnits = 1024;

const wchar_t kRegistryKey[] = L"Software\\Kestra";

// The model name is joined to the installation's model folder: it must stay a name in it.
bool IsPlainFileName(const std::wstring& name) {
  // The explicit length 3 puts the NUL into the searched set; without it the set would end after
  // the backslash.
  return !name.empty() && name != L".." && name.find_first_of(std::wstring(L"/\\\0", 3)) == std::wstring::npos;
}

// The name as a message shows it: a NUL as "\0".
std::wstring Shown(const std::wstring& name) {
  std::wstring shown;
  for (const wchar_t c : name) shown += c ? std::wstring(1, c) : std::wstring(L"\\0");
  return shown;
}

// A registry text as a read into the 1024-unit buffer gives it: absent when it does not fit.
bool FitsProxyBuffer(const std::wstring& text) {
  // Strictly less, because the terminator needs a unit too: 1023 units fit, 1024 do not.
  return platform::Utf16Length(text) < kProxyBufferUnits;
}

}  // namespace

struct CCameraFactory::Impl {
  CPathConfig paths;
  CCameraConfigSet configs;  // slots 0, 1 and 8 from the camera, 2 to 7 derived
  std::unique_ptr<CBinaryTakerLiveFactory> composition;
  std::array<DllInfo, CModelXmlParser::kLibraryKindCount> choices;  // by enLibraryKind

  const DllInfo& Choice(enLibraryKind kind) const { return choices[std::size_t(kind)]; }
};

CCameraFactory::CCameraFactory(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

CCameraFactory::~CCameraFactory() = default;

std::unique_ptr<CCameraFactory> CCameraFactory::Create(const CPathConfig& paths, const CCameraConfigSet& configs) {
  const std::wstring folder = paths.GetModelXmlPath();
  const std::wstring name = configs.GetModelConfig().GetModelXmlName();
  if (!IsPlainFileName(name)) {
    kSite.Throw<CException_InstallDataError>(560, L"ModelXmlName[" + Shown(name) + L"] is not a file name.");
  }
  const std::wstring path = folder + L"/" + name + L".xml";

  // A failing Parse throws and may leave parsed half written; as a local it is dropped before
  // anything reads it.
  CModelXmlParser::ParseResult parsed;
  CModelXmlParser::Parse(path, configs, parsed);

  // The model configuration and slot 1 come straight from the camera; all the others are taken
  // from the parse result.
  CCameraConfigSet derived(configs.GetModelConfig(), configs.GetConfig1(), parsed.motion, parsed.image,
                           parsed.audio, parsed.controller, parsed.audioOut, parsed.eventMotion,
                           parsed.config8);

  std::unique_ptr<CBinaryTakerLiveFactory> composition = CBinaryTakerLiveFactory::Create(
      paths, derived.GetConfig1(), derived.GetMotionConfig(), derived.GetImageConfig(),
      derived.GetAudioConfig(), derived.GetConfig8());
  for (const auto& part : parsed.parts) {
    // A part with a bad code or an export clash throws here, so such a model file yields no
    // factory at all.
    composition->AddPart(part.exports, part.name, part.parameters, part.depends);
  }

  auto impl = std::make_unique<Impl>(Impl{paths, derived, std::move(composition), parsed.libraries});

  std::wstring proxies;
  // An error code counts as having no proxies: Create goes on and the parameters stay as the model
  // file gave them.
  if (GetProxyServerList(proxies) == kErrorSuccess && !proxies.empty()) {
    impl->composition->SetProxyServerList(proxies);
    // Choices with an empty name get the parameter too, so test the name, not the parameters, to
    // see whether a library was chosen.
    for (auto& choice : impl->choices) choice.parameters[L"ProxyServerList"] = proxies;
  }
  return std::unique_ptr<CCameraFactory>(new CCameraFactory(std::move(impl)));
}

std::unique_ptr<IMotionVisualizer> CCameraFactory::CreateMotionVisualizer() const {
  const DllInfo& choice = m_impl->Choice(enLibraryKind::MotionVisualizer);
  if (choice.name.empty()) {
    kSite.Throw<CException_LogicError>(589, L"no MotionVisualizer for this config");
  }
  return CFactoryImpl::CreateMotionVisualizer(m_impl->paths, choice.name, choice.parameters,
                                              m_impl->configs.GetMotionConfig());
}

std::unique_ptr<IAudioWavelizer> CCameraFactory::CreateAudioWavelizer() const {
  const DllInfo& choice = m_impl->Choice(enLibraryKind::AudioWavelizer);
  if (choice.name.empty()) {
    kSite.Throw<CException_LogicError>(615, L"no AudioWavelizer for this config");
  }
  return CFactoryImpl::CreateAudioWavelizer(m_impl->paths, choice.name, choice.parameters,
                                            m_impl->configs.GetAudioConfig());
}

const CCameraFactory::DllInfo& CCameraFactory::GetChoice(enLibraryKind kind) const { return m_impl->Choice(kind); }
const CCameraConfigSet& CCameraFactory::GetConfigSet() const { return m_impl->configs; }
const CBinaryTakerLiveFactory& CCameraFactory::GetLiveTakerComposition() const { return *m_impl->composition; }
const CPathConfig& CCameraFactory::GetPathConfig() const { return m_impl->paths; }

// Only the exact text "off" in useProxy switches the list off. When that value is absent,
// different or too long for the buffer, the stored list is still read. The output is empty unless
// a list was really found, so success alone does not mean there are proxies.
std::uint32_t GetProxyServerList(std::wstring& list) {
  list.clear();
  using platform::RegistryHive;
  const auto useProxy = platform::RegistryReadString(RegistryHive::CurrentUser, kRegistryKey, L"useProxy");
  if (useProxy && FitsProxyBuffer(*useProxy) && *useProxy == L"off") return kErrorSuccess;

  const auto proxies = platform::RegistryReadString(RegistryHive::CurrentUser, kRegistryKey, L"ProxyServerList");
  if (!proxies) return kErrorFileNotFound;
  if (proxies->empty()) return kErrorSuccess;
  if (!FitsProxyBuffer(*proxies)) return kErrorMoreData;
  // The list ends at the first NUL: "a:80", NUL, "b:80" gives "a:80". Without a NUL, find returns
  // npos and substr keeps the whole text.
  list = proxies->substr(0, proxies->find(L'\0'));
  return kErrorSuccess;
}

}  // namespace KestraLib
