/*
 * Implements a moving-picture setting as a value type over a key/value list: format and transport,
 * optionally a frame rate, quality and resolution, plus free-form decode parameters. The
 * constructors fill the list through the small Set helpers, which hold the rule linking quality to
 * resolution. FromPrefixedKeys maps the entries of a text map onto these constructors and adds the
 * decode parameters last; ToPrefixedKeys does the reverse. An empty list marks an invalid config.
 */
#include "KestraLib/Exception.h"
#include "KestraLib/KeyValueList.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/MediaConfigText.h"

#include <set>

namespace KestraLib {

namespace {

using media_text::kRevision;
const char kSource[] = "./KestraLib_MotionConfig.cpp";

const wchar_t kFormat[] = L"Motion.Format";
const wchar_t kTransport[] = L"Motion.Transport";
const wchar_t kFpsNumerator[] = L"Motion.Fps.Numerator";
const wchar_t kFpsDenominator[] = L"Motion.Fps.Denominator";
const wchar_t kQuality[] = L"Motion.Quality";
const wchar_t kWidth[] = L"Motion.Resolution.Width";
const wchar_t kHeight[] = L"Motion.Resolution.Height";
// Decode parameters share the list with the fixed settings, and this prefix is what tells them
// apart.
const wchar_t kDecodeParam[] = L"Motion.DecodeParam.";

// Quality values above this one suppress the resolution.
constexpr int kQualityThreshold = 90000;

// Stores nothing when the text is refused. The line argument lets each constructor report its own
// position; a rate too large for int leaves as boost::bad_lexical_cast instead.
void SetFps(CKeyValueList& list, const std::wstring& fps, int line) {
  int numerator = 0, denominator = 0;
  if (!media_text::ParseFps(fps, numerator, denominator))
    throw CException_UserDataError(kRevision, kSource, line, L"Bad Fps format.");
  list.SetInt(kFpsNumerator, numerator);
  list.SetInt(kFpsDenominator, denominator);
}

void SetBasics(CKeyValueList& list, const std::wstring& format, const std::wstring& transport) {
  list.SetString(kFormat, format);
  list.SetString(kTransport, transport);
}

void SetResolution(CKeyValueList& list, int width, int height) {
  list.SetInt(kWidth, width);
  list.SetInt(kHeight, height);
}

// With quality 90000 the resolution is stored; with 90001 width and height are ignored and
// HasResolution stays false.
void SetQualityAndResolution(CKeyValueList& list, int quality, int width, int height) {
  list.SetInt(kQuality, quality);
  if (quality <= kQualityThreshold) SetResolution(list, width, height);
}

}  // namespace

CMotionConfig::CMotionConfig() : m_list(std::make_unique<CKeyValueList>()) {}

CMotionConfig::CMotionConfig(const std::wstring& format, const std::wstring& transport)
    : CMotionConfig() {
  SetBasics(*m_list, format, transport);
}

CMotionConfig::CMotionConfig(const std::wstring& format, const std::wstring& transport,
                             const std::wstring& fps)
    : CMotionConfig() {
  SetBasics(*m_list, format, transport);
  SetFps(*m_list, fps, 162);
}

// Differs from the constructor taking quality, width and height only in the type of the third
// argument: text is a frame rate, an int a quality.
CMotionConfig::CMotionConfig(const std::wstring& format, const std::wstring& transport,
                             const std::wstring& fps, int width, int height)
    : CMotionConfig() {
  SetBasics(*m_list, format, transport);
  SetFps(*m_list, fps, 125);
  SetResolution(*m_list, width, height);
}

CMotionConfig::CMotionConfig(const std::wstring& format, const std::wstring& transport,
                             const std::wstring& fps, int quality, int width, int height)
    : CMotionConfig() {
  SetBasics(*m_list, format, transport);
  SetFps(*m_list, fps, 83);
  SetQualityAndResolution(*m_list, quality, width, height);
}

CMotionConfig::CMotionConfig(const std::wstring& format, const std::wstring& transport, int quality,
                             int width, int height)
    : CMotionConfig() {
  SetBasics(*m_list, format, transport);
  SetQualityAndResolution(*m_list, quality, width, height);
}

// Sets the resolution whatever the quality of base is, since the threshold is applied only in
// SetQualityAndResolution.
CMotionConfig::CMotionConfig(const CMotionConfig& base, int width, int height) : CMotionConfig(base) {
  SetResolution(*m_list, width, height);
}

// The names come without a prefix. One that base already has gets the new value, and the rest of
// base's parameters stay.
CMotionConfig::CMotionConfig(const CMotionConfig& base, const TextMap& decodeParams)
    : CMotionConfig(base) {
  for (const auto& [name, value] : decodeParams) m_list->SetString(kDecodeParam + name, value);
}

CMotionConfig::CMotionConfig(const CMotionConfig& other)
    : m_list(std::make_unique<CKeyValueList>(*other.m_list)) {}

CMotionConfig& CMotionConfig::operator=(const CMotionConfig& other) {
  if (this != &other) m_list = std::make_unique<CKeyValueList>(*other.m_list);
  return *this;
}

CMotionConfig::~CMotionConfig() = default;

bool CMotionConfig::IsValid() const { return !m_list->IsEmpty(); }

// Decode parameters count too, and frame rates compare as stored: "25" (25 over 1) differs from
// "25.0" (250 over 10).
bool CMotionConfig::operator==(const CMotionConfig& other) const { return *m_list == *other.m_list; }

std::wstring CMotionConfig::GetFormat() const { return m_list->GetString(kFormat); }
std::wstring CMotionConfig::GetTransport() const { return m_list->GetString(kTransport); }

std::wstring CMotionConfig::GetFormatTransport() const {
  // Read before the format, so on an empty config the exception carries the Transport key.
  const std::wstring transport = GetTransport();
  return GetFormat() + L"-" + transport;
}

bool CMotionConfig::HasQuality() const { return m_list->Contains(kQuality); }
int CMotionConfig::GetQuality() const { return HasQuality() ? m_list->GetInt(kQuality) : -1; }

// Numerator and denominator are stored as a pair, and one without the other counts as no frame
// rate.
bool CMotionConfig::HasFps() const {
  return m_list->Contains(kFpsNumerator) && m_list->Contains(kFpsDenominator);
}

double CMotionConfig::GetFps() const {
  if (!HasFps()) return -1.0;
  // Both are converted before dividing, so 2997 over 100 gives 29.97 and not 29.
  return double(m_list->GetInt(kFpsNumerator)) / double(m_list->GetInt(kFpsDenominator));
}

int CMotionConfig::GetFpsNumerator() const { return HasFps() ? m_list->GetInt(kFpsNumerator) : -1; }
int CMotionConfig::GetFpsDenominator() const {
  return HasFps() ? m_list->GetInt(kFpsDenominator) : -1;
}

// Presence is enough here: a stored 0 by 0 is a resolution, whereas CImageConfig demands positive
// sides.
bool CMotionConfig::HasResolution() const {
  return m_list->Contains(kWidth) && m_list->Contains(kHeight);
}
int CMotionConfig::GetResolutionWidth() const { return HasResolution() ? m_list->GetInt(kWidth) : -1; }
int CMotionConfig::GetResolutionHeight() const {
  return HasResolution() ? m_list->GetInt(kHeight) : -1;
}

std::wstring CMotionConfig::GetResolutionText() const {
  return std::to_wstring(GetResolutionWidth()) + L"*" + std::to_wstring(GetResolutionHeight());
}

// Replaces the contents of out, which ToPrefixedKeys has to allow for.
void CMotionConfig::GetDecodeParams(TextMap& out, const std::wstring& keyPrefix) const {
  media_text::CollectDecodeParams(*m_list, kDecodeParam, out, keyPrefix);
}

void CMotionConfig::AddDecodeParams(const std::wstring& sourcePrefix, CMotionConfig& config,
                                    const TextMap& map) {
  media_text::StoreDecodeParams(*config.m_list, kDecodeParam, map, sourcePrefix);
}

// A combined FormatTransport entry wins over separate ones. Resolution, Fps, Quality and decode
// parameters are optional, but some combinations are refused below.
CMotionConfig CMotionConfig::FromPrefixedKeys(const std::wstring& prefix, const TextMap& map) {
  const CPrefixedKeyValueMap keys(map, prefix, kRevision, kSource, 43);
  std::wstring format, transport;
  if (keys.Has(L"FormatTransport")) {
    if (!media_text::SplitFormatTransport(keys.Get(L"FormatTransport"), format, transport))
      throw CException_UserDataError(kRevision, kSource, 246, L"Bad FormatTransport format.");
  } else if (keys.Has(L"Format") && keys.Has(L"Transport")) {
    format = keys.Get(L"Format");
    transport = keys.Get(L"Transport");
  } else {
    // Without a format the rest is not even looked at, so a map holding just a Resolution gives an
    // invalid config and no error.
    return CMotionConfig();
  }

  const bool hasResolution = keys.Has(L"Resolution");
  int width = 0, height = 0;
  if (hasResolution && !media_text::SplitResolution(keys.Get(L"Resolution"), width, height))
    throw CException_UserDataError(kRevision, kSource, 274, L"Bad Motion_Resolution format.");

  const bool hasFps = keys.Has(L"Fps");
  const bool hasQuality = keys.Has(L"Quality");
  // The 0 is a placeholder; the branches below use quality only when hasQuality is set.
  const int quality = hasQuality ? media_text::ToInt(keys.Get(L"Quality")) : 0;

  CMotionConfig config;
  // Picks the constructor by which entries exist. Quality and resolution together still pass
  // through the threshold, so a quality of 90001 drops the resolution given in the map.
  if (hasResolution) {
    if (hasFps && hasQuality)
      config = CMotionConfig(format, transport, keys.Get(L"Fps"), quality, width, height);
    else if (hasFps)
      config = CMotionConfig(format, transport, keys.Get(L"Fps"), width, height);
    else if (hasQuality)
      config = CMotionConfig(format, transport, quality, width, height);
    else
      config = CMotionConfig(CMotionConfig(format, transport), width, height);
  } else if (hasQuality) {
    // Up to the threshold a quality needs a resolution: 80 alone throws, 90001 alone is accepted.
    if (quality <= kQualityThreshold)
      throw CException_UserDataError(kRevision, kSource, 358, L"No Motion_Quality, Motion_Resolution.");
    // The zeros are never stored, because quality is above the threshold at this point.
    config = hasFps ? CMotionConfig(format, transport, keys.Get(L"Fps"), quality, 0, 0)
                    : CMotionConfig(format, transport, quality, 0, 0);
  } else {
    config = hasFps ? CMotionConfig(format, transport, keys.Get(L"Fps")) : CMotionConfig(format, transport);
  }
  // Has to follow the assignments above, which replace the whole list and would wipe parameters
  // added earlier.
  AddDecodeParams(prefix + L"DecodeParam.", config, map);
  return config;
}

void CMotionConfig::ToPrefixedKeys(TextMap& out, const std::wstring& prefix) const {
  out.clear();
  if (m_list->IsEmpty()) return;
  // Must be the first write, because GetDecodeParams clears out and would remove entries made
  // before it.
  GetDecodeParams(out, prefix + L"DecodeParam.");
  out[prefix + L"Format"] = GetFormat();
  out[prefix + L"Transport"] = GetTransport();
  if (HasResolution()) out[prefix + L"Resolution"] = GetResolutionText();
  if (HasQuality()) out[prefix + L"Quality"] = std::to_wstring(GetQuality());
  // FormatFps turns 2997 over 100 back into "29.97", the text form ParseFps accepts.
  if (HasFps()) out[prefix + L"Fps"] = media_text::FormatFps(GetFpsNumerator(), GetFpsDenominator());
}

}  // namespace KestraLib
