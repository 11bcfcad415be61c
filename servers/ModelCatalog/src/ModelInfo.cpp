/*
 * Answers questions about one camera-model XML file in two ways. A quick scan searches the raw
 * text for the version or model id alone; the full read has CModelXmlReader build a tree, from
 * which Extract fills a CModelAnswers that is kept until Initialize is called again. Once answers
 * are held, GetVersion and GetModelId take them instead of scanning. Entry names in the tree are
 * lower case, so Extract asks for lower-case names, while the scan looks for the mixed-case
 * spelling in the file.
 */
#include "ModelCatalog/ModelInfo.h"

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <limits>

#include "ModelCatalog/ModelXmlReader.h"
#include "platform/text.h"
#include "platform/whole_file.h"

namespace ModelCatalog {

namespace {

// A failed full read: a required entry is missing or repeated.
struct CWrongFile {};

// Space and the range tab to carriage return, the same set as isspace in the C locale.
bool IsBlank(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

// Reads digits after blanks and a sign; `negative` tells the sign, the magnitude saturates.
std::uint64_t ReadMagnitude(const std::wstring& text, bool& negative) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  negative = false;
  // Takes a single sign: "-12" gives 12 with `negative` set, while "+-5" stops at the second sign
  // and gives 0.
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  std::uint64_t value = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    value = value * 10 + static_cast<std::uint64_t>(text[i] - L'0');
    // The cap also keeps the next step, at most 0x100000000 * 10 + 9, far inside 64 bits, so a
    // number of any length cannot wrap back into range.
    if (value > 0xFFFFFFFFull) value = 0x100000000ull;  // saturated: out of every range
  }
  return value;
}

// Keeps the order of first appearance, which is the order callers see.
void AddUnique(CTextList& list, const std::wstring& value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// The throw is caught in CModelInfo::Answers, so this and One may only be used beneath it.
const std::vector<ModelCatalog::CModelXmlNode>& Exactly(const CModelXmlNode& node,
                                                        const wchar_t* name, std::size_t count) {
  const auto& entries = node.Entries(name);
  if (entries.size() != count) throw CWrongFile{};
  return entries;
}

const CModelXmlNode& One(const CModelXmlNode& node, const wchar_t* name) {
  return Exactly(node, name, 1).front();
}

// A missing attribute reads as empty. The reader stores `value` only for entries without a
// `cameravalue`, so an entry with both reads as empty here.
std::wstring ValueOf(const CModelXmlNode& entry) { return entry.Attribute(L"value"); }
std::wstring CameraValueOf(const CModelXmlNode& entry) { return entry.Attribute(L"cameravalue"); }

bool StartsWithGroup(const std::wstring& name) { return name.rfind(L"group_", 0) == 0; }

// One motion or image group: its format, its transport and every other value by entry name.
void ReadStreamGroup(const CModelXmlNode& group, const wchar_t* formatName,
                     const wchar_t* transportName, CTextList& formats, CValueTable& values) {
  const std::wstring format = ValueOf(One(group, formatName));
  AddUnique(formats, format);
  const std::wstring transport = ValueOf(One(group, transportName));
  // Groups with the same format share one table, so the values of a later group are added to those
  // of the earlier one.
  auto& table = values[format];
  // Unlike the other values, a transport is kept even when empty or repeated: two groups of one
  // format with equal transports give two items.
  table[transportName].push_back(transport);
  for (const auto& [name, entries] : group.children) {
    // Without this skip the format would also be filed as a value under its own entry name.
    if (name == formatName || name == transportName) continue;
    if (StartsWithGroup(name)) {
      // One level of inner groups is looked into.
      for (const CModelXmlNode& inner : entries)
        for (const auto& [innerName, innerEntries] : inner.children)
          for (const CModelXmlNode& entry : innerEntries) {
            const std::wstring value = ValueOf(entry);
            if (!value.empty()) AddUnique(table[innerName], value);
          }
    } else {
      for (const CModelXmlNode& entry : entries) {
        const std::wstring value = ValueOf(entry);
        if (!value.empty()) AddUnique(table[name], value);
      }
    }
  }
}

// The four entries read first must each occur exactly once or the whole file is refused. Groups
// are optional, but one that is read must have its own required entries.
CModelAnswers Extract(const CModelXmlNode& root, const std::map<std::wstring, std::wstring>& parameters) {
  CModelAnswers a;
  a.version = ValueOf(One(root, L"infoversion"));
  a.makerName = ValueOf(One(root, L"camera_maker"));
  a.modelName = ValueOf(One(root, L"camera_model"));
  a.modelId = static_cast<std::uint32_t>(ReadSignedDecimal(ValueOf(One(root, L"camera_modelid"))));

  const auto& controllers = root.Entries(L"group_controller");
  // With no controller group, or several, the members set below keep their initial values.
  if (controllers.size() == 1) {
    const CModelXmlNode& c = controllers.front();
    // Each entry must occur once, and only the exact text "true" counts; "True" gives false.
    auto flag = [&](const wchar_t* name) { return CameraValueOf(One(c, name)) == L"true"; };
    a.pan = flag(L"controller_pan");
    a.tilt = flag(L"controller_tilt");
    a.relativeZoom = flag(L"controller_zoom");
    a.homePosition = flag(L"controller_home");
    a.continuousPanTilt = flag(L"controller_continuouspantilt");
    a.continuousZoom = flag(L"controller_continuouszoom");
    a.absolutePosition = flag(L"controller_absoluteposition");
    a.centering = flag(L"controller_movetocenter");
    a.presetMoveCount = static_cast<std::uint32_t>(
        ReadSignedDecimal(CameraValueOf(One(c, L"controller_presetmaxnumber"))));
  }

  a.audioOut = !root.Entries(L"group_audiosender").empty();

  const auto& events = root.Entries(L"group_event");
  if (events.size() == 1) {
    // The single event group alone sets this, with or without pre-image entries in it.
    a.ftp = true;
    for (const CModelXmlNode& entry : events.front().Entries(L"event_preimage")) {
      const std::wstring value = ValueOf(entry);
      if (!value.empty()) AddUnique(a.eventPreImages, value);
    }
  }

  for (const CModelXmlNode& group : root.Entries(L"group_motionaudio")) {
    if (!group.Entries(L"audio_transport").empty()) a.audioIn = true;
    ReadStreamGroup(group, L"motion_format", L"motion_transport", a.motionFormats, a.motionValues);
  }
  for (const CModelXmlNode& group : root.Entries(L"group_image"))
    ReadStreamGroup(group, L"image_format", L"image_transport", a.imageFormats, a.imageValues);

  // Follows the first element at each level; later ones of the same name are not looked at.
  const auto& discovery = root.Entries(L"register_discovery");
  if (!discovery.empty()) {
    const auto& onvif = discovery.front().Entries(L"group_onvifdevicediscovery");
    if (!onvif.empty()) {
      const auto& response = onvif.front().Entries(L"group_responseparameter");
      if (!response.empty())
        for (const CModelXmlNode& entry : response.front().Entries(L"name"))
          a.discoveryNames.push_back(ValueOf(entry));
    }
  }
  // Falls back on the "model" parameter that the reader collected while building the tree.
  if (a.discoveryNames.empty()) {
    const auto it = parameters.find(L"model");
    if (it != parameters.end() && !it->second.empty()) a.discoveryNames.push_back(it->second);
  }
  return a;
}

// The file's text for the quick scan: up to its first NUL byte, read in the ANSI code page.
bool ScanText(const std::wstring& path, std::wstring& text) {
  std::string bytes;
  if (platform::ReadWholeFile(std::filesystem::path(platform::WideToUtf8(path)), bytes,
                             kMaxModelFileBytes) != platform::WholeFileStatus::Ok)
    return false;
  text = platform::Cp932ToWide(std::string_view(bytes.c_str()));
  return true;
}

}  // namespace

std::int32_t ReadSignedDecimal(const std::wstring& text) {
  bool negative = false;
  const std::uint64_t magnitude = ReadMagnitude(text, negative);
  // The lowest value is returned directly, because 2147483648 does not fit an int32_t to be
  // negated. "-12" gives -12 and "99999999999" gives 2147483647.
  if (negative)
    return magnitude >= 0x80000000ull ? std::numeric_limits<std::int32_t>::min()
                                      : -static_cast<std::int32_t>(magnitude);
  return magnitude > 0x7FFFFFFFull ? std::numeric_limits<std::int32_t>::max()
                                   : static_cast<std::int32_t>(magnitude);
}

std::uint32_t ReadUnsignedDecimal(const std::wstring& text) {
  bool negative = false;
  const std::uint64_t magnitude = ReadMagnitude(text, negative);
  // The range test comes before the sign: "-5000000000" gives 0xFFFFFFFF, whereas "-1" wraps to
  // the same value through the subtraction below.
  if (magnitude > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  const auto value = static_cast<std::uint32_t>(magnitude);
  return negative ? static_cast<std::uint32_t>(0u - value) : value;
}

// Finds the key, the next "value" after it, then the text between the next two double quotes:
// InfoVersion value="1.2" gives 1.2. Case matters, and a step that finds nothing gives an empty
// text.
std::wstring ScanQuotedValue(const std::wstring& text, const std::wstring& key) {
  const std::size_t keyAt = text.find(key);
  if (keyAt == std::wstring::npos) return {};
  const std::size_t valueAt = text.find(L"value", keyAt);
  if (valueAt == std::wstring::npos) return {};
  const std::size_t open = text.find(L'"', valueAt);
  if (open == std::wstring::npos) return {};
  const std::size_t close = text.find(L'"', open + 1);
  if (close == std::wstring::npos) return {};
  return text.substr(open + 1, close - open - 1);
}

void CModelInfo::Initialize(const std::wstring& path) {
  m_path = path;
  const std::size_t slash = path.find_last_of(L'/');
  m_fileName = slash == std::wstring::npos ? path : path.substr(slash + 1);
  // Answers of the former path must go, or the getters would serve them for the new one.
  m_answers.reset();
}

bool CModelInfo::GetVersion(std::wstring& version) const {
  if (m_answers) {
    version = m_answers->version;
    return true;
  }
  std::wstring text;
  if (!ScanText(m_path, text)) return false;
  version = ScanQuotedValue(text, L"InfoVersion");
  return true;
}

// False means the file could not be read. If the scan finds no id, the empty text reads as 0 and
// the result is still true.
bool CModelInfo::GetModelId(std::uint32_t& modelId) const {
  if (m_answers) {
    modelId = m_answers->modelId;
    return true;
  }
  std::wstring text;
  if (!ScanText(m_path, text)) return false;
  modelId = ReadUnsignedDecimal(ScanQuotedValue(text, L"Camera_ModelID"));
  return true;
}

// A failure is not remembered, so each later call reads the file again until one succeeds.
const CModelAnswers* CModelInfo::Answers() {
  if (m_answers) return &*m_answers;
  CModelXmlReader reader;
  // Must run before Parameters(), which it fills. An unreadable or malformed file comes back as an
  // empty tree, which Extract then refuses for lack of its first required entry.
  const CModelXmlNode root = reader.Read(std::filesystem::path(platform::WideToUtf8(m_path)));
  try {
    // The answers are kept only when the whole file passed, so a failed read leaves nothing
    // behind for the next one to add to.
    m_answers = Extract(root, reader.Parameters());
  } catch (const CWrongFile&) {
    return nullptr;
  }
  return &*m_answers;
}

const CTextList& CModelInfo::Values(const CValueTable& table, const std::wstring& format,
                                    const std::wstring& entry) {
  // Static, so that the reference returned for a missing format or entry stays valid after the
  // call.
  static const CTextList kNone;
  const auto byFormat = table.find(format);
  if (byFormat == table.end()) return kNone;
  const auto byEntry = byFormat->second.find(entry);
  return byEntry == byFormat->second.end() ? kNone : byEntry->second;
}

}  // namespace ModelCatalog
