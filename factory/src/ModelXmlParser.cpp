#include "KestraLib/ModelXmlParser.h"

#include "KestraLib/CriticalSection.h"
#include "KestraLib/MediaConfigText.h"
#include "KestraLib/ThrowSite.h"
#include "platform/text.h"
#include "platform/whole_file.h"
#include "platform/xml_depth.h"

#include <boost/lexical_cast.hpp>

#include <filesystem>
#include <set>
#include <string_view>

namespace KestraLib {

namespace {

constexpr CThrowSite kSite{"$Rev: 3137 $", "./ModelXmlParser.cpp"};

// Lines of the failures; those past the function-code table are the checks of the derived
// positions and of a file without any element.
constexpr int kLineCannotOpen = 51;
constexpr int kLineSyntax = 65;
constexpr int kLineNoElement = 70;
constexpr int kLineLibraryNoValue = 93;
constexpr int kLineParamNoName = 103;
constexpr int kLineParamNoValue = 106;
constexpr int kLineParamDup = 111;
constexpr int kLineNoFunc = 127;
constexpr int kLineFuncUnknown = 135;
constexpr int kLineFuncDup = 143;
constexpr int kLineValueAfterCameraValue = 205;
constexpr int kLineCameraValueAfterValue = 233;
constexpr int kLineNoValueNorCameraValue = 260;
constexpr int kLineUnknownFuncCode = 369;
constexpr int kLineBadConfig = 491;
constexpr int kLineBadPosition = 512;

const wchar_t kGroupPrefix[] = L"Group_";
const wchar_t kLibraryPrefix[] = L"DLL_";
const wchar_t kRegisterPrefix[] = L"Register_";
const wchar_t kPartName[] = L"DLL_BinaryTakerLive";
const wchar_t kResolutionKey[] = L"Motion_Resolution";

[[noreturn]] void Fail(int line, const std::wstring& message) {
  kSite.Throw<CException_InstallDataError>(line, message);
}

bool StartsWith(const std::wstring& text, const std::wstring& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The document holds the file's UTF-8 bytes: the parser's character tables look at one byte,
// so wide characters would be misread by their low byte (U+3022 as a quote). Names and texts
// become wide text as they are read out.
using Attr = rapidxml::xml_attribute<char>;

std::wstring NameOf(const CModelXmlParser::Node& node) {
  return platform::Utf8ToWide(std::string_view(node.name(), node.name_size()));
}

// The attribute's text, or null when the node lacks it. Names compare exactly.
const Attr* Attribute(const CModelXmlParser::Node& node, const char* name) {
  return node.first_attribute(name);
}

std::wstring ValueOf(const Attr& attribute) {
  return platform::Utf8ToWide(std::string_view(attribute.value(), attribute.value_size()));
}

// "priority": strict decimal conversion of the whole text; default 0.
int PriorityOf(const CModelXmlParser::Node& node) {
  const auto* priority = Attribute(node, "priority");
  return priority ? boost::lexical_cast<int>(ValueOf(*priority)) : 0;
}

// The library name and the "param" children of a library entry or a part.
void ReadLibrary(const CModelXmlParser::Node& node, CModelXmlParser::DllInfo& info) {
  const auto* value = Attribute(node, "value");
  if (!value) Fail(kLineLibraryNoValue, L"no value");
  info.name = ValueOf(*value);
  for (const auto* param = node.first_node("param"); param; param = param->next_sibling("param")) {
    const auto* name = Attribute(*param, "name");
    if (!name) Fail(kLineParamNoName, L"no name");
    const auto* paramValue = Attribute(*param, "value");
    if (!paramValue) Fail(kLineParamNoValue, L"no value");
    if (!info.parameters.emplace(ValueOf(*name), ValueOf(*paramValue)).second) {
      Fail(kLineParamDup, L"name[" + ValueOf(*name) + L"] dup.");
    }
  }
}

// The "export" and "depend" children of a part, in document order.
void ReadFuncCodes(const CModelXmlParser::Node& node, CModelXmlParser::BinaryTakerLiveDllInfo& part) {
  const auto& codes = CModelXmlParser::FuncCodeFromText();
  for (const auto* child = node.first_node(); child; child = child->next_sibling()) {
    if (child->type() != rapidxml::node_element) continue;
    const std::wstring name = NameOf(*child);
    CModelXmlParser::FuncCodeSet* list = name == L"export"   ? &part.exports
                                         : name == L"depend" ? &part.depends
                                                             : nullptr;
    if (!list) continue;
    const auto* func = Attribute(*child, "func");
    if (!func) Fail(kLineNoFunc, L"no func");
    const std::wstring text = ValueOf(*func);
    const auto code = codes.find(text);
    if (code == codes.end()) Fail(kLineFuncUnknown, L"func[" + text + L"] unknown.");
    if (!list->insert(code->second).second) Fail(kLineFuncDup, L"func[" + text + L"] dup.");
  }
}

// The key of a part: "DLL_BinaryTakerLive" and "#" with each exported code, ascending.
std::wstring PartKey(const CModelXmlParser::FuncCodeSet& exports) {
  std::wstring key = kPartName;
  for (const auto code : exports) key += L"#" + std::to_wstring(int(code));
  return key;
}

// A derived key names a part when it is the bare part name or continues with "#" and is no
// library entry's name ("DLL_BinaryTakerLive#1" is a well-formed element name too).
bool IsPartKey(const std::wstring& key, const CModelXmlParser::DllTable& table) {
  if (table.libraries.count(key) != 0) return false;
  return key == kPartName || StartsWith(key, std::wstring(kPartName) + L"#");
}

// "640x480" also stands for the resolution text "480*640".
void AddResolutionAlternative(CKeyValueCondition& condition, const std::wstring& text) {
  int first = 0;
  int second = 0;
  if (!media_text::SplitResolution(text, first, second)) return;
  condition.AddValue(kResolutionKey, std::to_wstring(second) + L"*" + std::to_wstring(first), 0);
}

void ParseKeyEntry(const CModelXmlParser::Node& node, const std::wstring& name,
                   std::map<std::wstring, bool>& seenWithCameraValue, CKeyValueCondition& condition) {
  const auto* value = Attribute(node, "value");
  const auto* cameraValue = Attribute(node, "cameravalue");
  const int priority = PriorityOf(node);
  if ((value != nullptr) == (cameraValue != nullptr)) {
    Fail(kLineNoValueNorCameraValue, L"node[" + name + L"] not have value nor cameravalue.");
  }
  const auto seen = seenWithCameraValue.find(name);
  std::wstring text;
  if (value) {
    if (seen != seenWithCameraValue.end() && seen->second) {
      Fail(kLineValueAfterCameraValue, L"node[" + name + L"] has value and cameravalue.");
    }
    seenWithCameraValue[name] = false;
    text = ValueOf(*value);
  } else {
    if (seen != seenWithCameraValue.end() && !seen->second) {
      Fail(kLineCameraValueAfterValue, L"node[" + name + L"] has value and cameravalue.");
    }
    if (seen == seenWithCameraValue.end()) {
      seenWithCameraValue[name] = true;
      condition.AddCanUndef(name);
    }
    text = ValueOf(*cameraValue);
  }
  condition.AddValue(name, text, priority);
  if (name == kResolutionKey) AddResolutionAlternative(condition, text);
}

std::wstring JoinKeys(const CKeyValueCondition::KeySet& keys) {
  std::wstring joined;
  for (const auto& key : keys) {
    if (!joined.empty()) joined += L", ";
    joined += key;
  }
  return joined;
}

// A derived position: decimal digits only, inside the list it indexes.
std::size_t PositionOf(const std::wstring& key, const std::wstring& value, std::size_t count) {
  std::size_t position = 0;
  bool valid = !value.empty() && value.size() <= 9;
  for (const wchar_t c : value) {
    if (c < L'0' || c > L'9') {
      valid = false;
      break;
    }
    position = position * 10 + std::size_t(c - L'0');
  }
  if (!valid || position >= count) {
    Fail(kLineBadPosition, L"key[" + key + L"] position[" + value + L"] out of range.");
  }
  return position;
}

// Merges source into target; keys already in target are kept.
void MergeInto(TextMap& target, const TextMap& source) { target.insert(source.begin(), source.end()); }

}  // namespace

const wchar_t* CModelXmlParser::LibraryElementName(enLibraryKind kind) {
  static const wchar_t* const names[kLibraryKindCount] = {
      L"DLL_MotionVisualizer", L"DLL_ImageVisualizer",      L"DLL_AudioWavelizer",
      L"DLL_CameraController", L"DLL_EventFeed",            L"DLL_EventMotionVisualizer",
      L"DLL_BinarySender",     L"DLL_AudioOutWavelizer",    L"DLL_CameraConfigChecker",
  };
  return names[std::size_t(kind)];
}

void CModelXmlParser::LoadXmlFile(const std::wstring& path, Buffer& buffer, Document& document) {
  buffer.clear();
  std::string bytes;
  // A regular file only, opened without blocking: a FIFO or a device named like a model file
  // fails at once instead of stalling or feeding the factory.
  if (platform::ReadWholeFile(std::filesystem::path(platform::WideToUtf8(path)), bytes,
                              kMaxModelFileBytes) != platform::WholeFileStatus::Ok) {
    Fail(kLineCannotOpen, L"modelxmlfile[" + path + L"] cannot open.");
  }

  std::string_view rest(bytes);
  if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
  // Line by line, each line followed by one line feed (a line's CR LF end counts as one).
  // Undecodable bytes become U+FFFD, so the document holds well-formed UTF-8.
  buffer.reserve(rest.size() + 2);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (platform::IsValidUtf8(line)) {
      buffer.insert(buffer.end(), line.begin(), line.end());
    } else {
      const std::string mended = platform::WideToUtf8(platform::Utf8ToWide(line));
      buffer.insert(buffer.end(), mended.begin(), mended.end());
    }
    buffer.push_back('\n');
  }
  buffer.push_back('\0');

  // The parser recurses once per level of nesting: a file nested past any real model file is
  // refused before it can run the stack out.
  if (platform::XmlElementDepth(std::string_view(buffer.data(), buffer.size() - 1), kMaxModelXmlDepth) >
      kMaxModelXmlDepth) {
    Fail(kLineSyntax, L"elements nested too deeply");
  }
  try {
    document.parse<0>(buffer.data());
  } catch (const rapidxml::parse_error& e) {
    Fail(kLineSyntax, NarrowToWide(e.what()));
  }
}

std::unique_ptr<CKeyValueCondition> CModelXmlParser::ParseNodes(const Node& element, DllTable& table) {
  auto condition = std::make_unique<CKeyValueCondition>();
  std::map<std::wstring, bool> seenWithCameraValue;  // false: seen with "value"

  for (const Node* child = element.first_node(); child; child = child->next_sibling()) {
    // Text and CDATA between entries are entries without a name: they fail as key entries.
    const std::wstring name = child->type() == rapidxml::node_element ? NameOf(*child) : std::wstring();
    if (StartsWith(name, kGroupPrefix)) {
      std::unique_ptr<CKeyValueCondition> group = ParseNodes(*child, table);
      condition->AddCondition(name, std::move(group), PriorityOf(*child));
    } else if (name == kPartName) {
      auto part = std::make_shared<BinaryTakerLiveDllInfo>();
      ReadLibrary(*child, *part);
      ReadFuncCodes(*child, *part);
      table.parts.push_back(part);
      condition->AddValue(PartKey(part->exports), std::to_wstring(table.parts.size() - 1), 0);
    } else if (StartsWith(name, kLibraryPrefix)) {
      auto library = std::make_shared<DllInfo>();
      ReadLibrary(*child, *library);
      auto& list = table.libraries[name];
      list.push_back(library);
      condition->AddValue(name, std::to_wstring(list.size() - 1), 0);
    } else if (StartsWith(name, kRegisterPrefix)) {
      continue;
    } else {
      ParseKeyEntry(*child, name, seenWithCameraValue, *condition);
    }
  }
  return condition;
}

const std::map<std::wstring, CModelXmlParser::FuncCode>& CModelXmlParser::FuncCodeFromText() {
  static CCriticalSection lock;
  static std::map<std::wstring, FuncCode> codes;
  CCriticalSectionLock guard(lock);
  if (codes.empty()) {
    static const std::map<FuncCode, const wchar_t*> texts = {
        {FuncCode::Motion, L"Motion"},
        {FuncCode::Audio, L"Audio"},
        {FuncCode::MotionAudio, L"MotionAudio"},
        {FuncCode::MotionRetry, L"MotionRetry"},
        {FuncCode::AudioRetry, L"AudioRetry"},
        {FuncCode::MotionAudioRetry, L"MotionAudioRetry"},
        {FuncCode::Image, L"Image"},
        {FuncCode::Check, L"Check"},
    };
    std::map<std::wstring, FuncCode> built;
    for (const FuncCode code : GetAllFuncCodes()) {
      const auto text = texts.find(code);
      if (text == texts.end()) {
        kSite.Throw<CException_LogicError>(kLineUnknownFuncCode, L"Unknown IBinaryTakerLive::enFuncCode.");
      }
      built.emplace(text->second, code);
    }
    codes.swap(built);
  }
  return codes;
}

void CModelXmlParser::Parse(const std::wstring& path, const CCameraConfigSet& configs, ParseResult& result) {
  result.parts.clear();
  for (auto& library : result.libraries) library = DllInfo{};

  Buffer buffer;
  Document document;
  LoadXmlFile(path, buffer, document);
  const Node* root = document.first_node();
  if (!root) Fail(kLineNoElement, L"modelxmlfile[" + path + L"] has no element.");
  DllTable table;
  const std::unique_ptr<CKeyValueCondition> condition = ParseNodes(*root, table);

  // The camera's configurations as prefixed keys; the first writer of a key wins.
  TextMap input;
  {
    TextMap keys;
    configs.GetMotionConfig().ToPrefixedKeys(keys, L"Motion_");
    MergeInto(input, keys);
    configs.GetAudioConfig().ToPrefixedKeys(keys, L"Audio_");
    MergeInto(input, keys);
    configs.GetImageConfig().ToPrefixedKeys(keys, L"Image_");
    MergeInto(input, keys);
    // "Controller_": the camera supplies no controller keys.
    configs.GetAudioOutConfig().ToPrefixedKeys(keys, L"AudioOut_");
    MergeInto(input, keys);
    configs.GetEventMotionConfig().ToPrefixedKeys(keys, L"Event_", L"EventMotion_");
    MergeInto(input, keys);
  }

  TextMap derived;
  CKeyValueCondition::KeySet unmatched, unclear;
  if (!condition->Match(input, derived, unmatched, unclear)) {
    std::wstring message = L"BadConfig";
    if (!unmatched.empty()) message += L" Unmatch[" + JoinKeys(unmatched) + L"]";
    if (!unclear.empty()) message += L" Unclear[" + JoinKeys(unclear) + L"]";
    Fail(kLineBadConfig, message);
  }

  for (const auto& [key, value] : derived) {
    if (!StartsWith(key, kLibraryPrefix)) continue;
    if (IsPartKey(key, table)) {
      result.parts.push_back(*table.parts[PositionOf(key, value, table.parts.size())]);
      continue;
    }
    const auto list = table.libraries.find(key);
    if (list == table.libraries.end()) continue;
    const DllInfo& chosen = *list->second[PositionOf(key, value, list->second.size())];
    for (std::size_t kind = 0; kind < kLibraryKindCount; ++kind) {
      if (key == LibraryElementName(enLibraryKind(kind))) result.libraries[kind] = chosen;
    }
  }

  MergeInto(input, derived);
  result.motion = CMotionConfig::FromPrefixedKeys(L"Motion_", input);
  result.audio = CAudioConfig::FromPrefixedKeys(L"Audio_", input);
  result.image = CImageConfig::FromPrefixedKeys(L"Image_", input);
  result.controller = CKeyValueList();
  result.audioOut = CAudioOutConfig::FromPrefixedKeys(L"AudioOut_", input);
  result.eventMotion = CEventMotionConfig::FromPrefixedKeys(L"Event_", L"EventMotion_", input);
  result.config8 = configs.GetConfig8();
}

}  // namespace KestraLib
