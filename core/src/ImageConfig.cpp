/*
 * Implements a still-image setting as a value type over a key/value list: format and transport,
 * then optionally a resolution and a quality. Constructors delegate to one another, each adding
 * its values to those already stored. FromPrefixedKeys chooses the constructor that fits the keys
 * found in a text map, and ToPrefixedKeys writes such a map back. An empty list marks an invalid
 * config, on which GetFormat and GetTransport throw, while the optional integers read as -1.
 */
#include "KestraLib/Exception.h"
#include "KestraLib/KeyValueList.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/MediaConfigText.h"

namespace KestraLib {

namespace {

using media_text::kRevision;
const char kSource[] = "./KestraLib_ImageConfig.cpp";

// Storage keys only. The text map uses short names, and there width and height share the single
// entry Resolution.
const wchar_t kFormat[] = L"Image.Format";
const wchar_t kTransport[] = L"Image.Transport";
const wchar_t kQuality[] = L"Image.Quality";
const wchar_t kWidth[] = L"Image.Resolution.Width";
const wchar_t kHeight[] = L"Image.Resolution.Height";

}  // namespace

CImageConfig::CImageConfig() : m_list(std::make_unique<CKeyValueList>()) {}

CImageConfig::CImageConfig(const std::wstring& format, const std::wstring& transport) : CImageConfig() {
  m_list->SetString(kFormat, format);
  m_list->SetString(kTransport, transport);
}

CImageConfig::CImageConfig(const std::wstring& format, const std::wstring& transport, int width,
                           int height)
    : CImageConfig(format, transport) {
  m_list->SetInt(kWidth, width);
  m_list->SetInt(kHeight, height);
}

CImageConfig::CImageConfig(const std::wstring& format, const std::wstring& transport, int quality,
                           int width, int height)
    : CImageConfig(format, transport, width, height) {
  m_list->SetInt(kQuality, quality);
}

// Copies first and checks the copy. Without the check an empty source would gain a width and
// height, so IsValid would return true although GetFormat still throws.
CImageConfig::CImageConfig(const CImageConfig& source, int width, int height) : CImageConfig(source) {
  if (m_list->IsEmpty()) throw CException_UserDataError(kRevision, kSource, 96, L"Source invalid.");
  m_list->SetInt(kWidth, width);
  m_list->SetInt(kHeight, height);
}

// Quality comes last here but before width in the constructor that takes format and transport. As
// they are all int, swapped arguments compile silently.
CImageConfig::CImageConfig(const CImageConfig& source, int width, int height, int quality)
    : CImageConfig(source) {
  if (m_list->IsEmpty()) throw CException_UserDataError(kRevision, kSource, 113, L"Source invalid.");
  m_list->SetInt(kWidth, width);
  m_list->SetInt(kHeight, height);
  m_list->SetInt(kQuality, quality);
}

CImageConfig::CImageConfig(const CImageConfig& other)
    : m_list(std::make_unique<CKeyValueList>(*other.m_list)) {}

CImageConfig& CImageConfig::operator=(const CImageConfig& other) {
  if (this != &other) m_list = std::make_unique<CKeyValueList>(*other.m_list);
  return *this;
}

CImageConfig::~CImageConfig() = default;

bool CImageConfig::IsValid() const { return !m_list->IsEmpty(); }
bool CImageConfig::operator==(const CImageConfig& other) const { return *m_list == *other.m_list; }

std::wstring CImageConfig::GetFormat() const { return m_list->GetString(kFormat); }
std::wstring CImageConfig::GetTransport() const { return m_list->GetString(kTransport); }

std::wstring CImageConfig::GetFormatTransport() const {
  // Transport is read first, so on an empty config the exception carries the Transport key.
  const std::wstring transport = GetTransport();
  return GetFormat() + L"-" + transport;
}

bool CImageConfig::HasQuality() const { return m_list->Contains(kQuality); }
int CImageConfig::GetQuality() const { return HasQuality() ? m_list->GetInt(kQuality) : -1; }

// Both sides must be above zero: a stored 0 by 480 counts as no resolution, and the getters then
// return -1 for both. The default of -1 makes a missing key fail the same test.
bool CImageConfig::HasResolution() const {
  return m_list->GetIntOr(kWidth, -1) > 0 && m_list->GetIntOr(kHeight, -1) > 0;
}
int CImageConfig::GetResolutionWidth() const { return HasResolution() ? m_list->GetInt(kWidth) : -1; }
int CImageConfig::GetResolutionHeight() const { return HasResolution() ? m_list->GetInt(kHeight) : -1; }

// Gives "640*480", or "-1*-1" without a resolution, which SplitResolution would refuse;
// ToPrefixedKeys therefore asks HasResolution first.
std::wstring CImageConfig::GetResolutionText() const {
  return std::to_wstring(GetResolutionWidth()) + L"*" + std::to_wstring(GetResolutionHeight());
}

// The entries are parsed before the combination is judged, so a malformed Resolution or Quality
// throws even where its value would not be used.
CImageConfig CImageConfig::FromPrefixedKeys(const std::wstring& prefix, const TextMap& map) {
  const CPrefixedKeyValueMap keys(map, prefix, kRevision, kSource, 38);
  std::wstring format, transport;
  bool hasFormat = false;
  if (keys.Has(L"FormatTransport")) {
    if (!media_text::SplitFormatTransport(keys.Get(L"FormatTransport"), format, transport))
      throw CException_UserDataError(kRevision, kSource, 143, L"Bad FormatTransport format.");
    hasFormat = true;
  } else if (keys.Has(L"Format") && keys.Has(L"Transport")) {
    format = keys.Get(L"Format");
    transport = keys.Get(L"Transport");
    hasFormat = true;
  }

  const bool hasResolution = keys.Has(L"Resolution");
  int width = 0, height = 0;
  if (hasResolution && !media_text::SplitResolution(keys.Get(L"Resolution"), width, height))
    throw CException_UserDataError(kRevision, kSource, 167, L"Bad Motion_Resolution format.");
  const bool hasQuality = keys.Has(L"Quality");
  const int quality = hasQuality ? media_text::ToInt(keys.Get(L"Quality")) : 0;

  // Resolution or Quality without a format is an error; a map with none of these entries just
  // gives an invalid config.
  if (!hasFormat) {
    if (hasResolution || hasQuality)
      throw CException_UserDataError(kRevision, kSource, 205, L"Bad KeyValueMap.");
    return CImageConfig();
  }
  // Quality is stored together with a resolution, as in the constructors, so without one only
  // format and transport are kept.
  if (!hasResolution) return CImageConfig(format, transport);
  if (!hasQuality) return CImageConfig(format, transport, width, height);
  return CImageConfig(format, transport, quality, width, height);
}

// Clears out first. Format and Transport go out as separate entries even if they were read from a
// combined FormatTransport.
void CImageConfig::ToPrefixedKeys(TextMap& out, const std::wstring& prefix) const {
  out.clear();
  if (m_list->IsEmpty()) return;
  out[prefix + L"Format"] = GetFormat();
  out[prefix + L"Transport"] = GetTransport();
  if (HasQuality()) out[prefix + L"Quality"] = std::to_wstring(GetQuality());
  if (HasResolution()) out[prefix + L"Resolution"] = GetResolutionText();
}

}  // namespace KestraLib
