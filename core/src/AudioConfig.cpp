/*
 * Keeps an audio configuration as text entries in one key-value list that each object owns:
 * format, transport and decode parameters, the last under a shared key prefix. FromPrefixedKeys
 * builds a configuration from a flat text map but reads only format and transport; AddDecodeParams
 * fills in the parameters afterwards. ToPrefixedKeys writes all three kinds back to a map. An
 * empty list marks a configuration that is not valid.
 */
#include "KestraLib/Exception.h"
#include "KestraLib/KeyValueList.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/MediaConfigText.h"

#include <set>

namespace KestraLib {

namespace {

using media_text::kRevision;
const char kSource[] = "./KestraLib_AudioConfig.cpp";

// Unlike the motion and image keys these two carry no prefix.
const wchar_t kFormat[] = L"Format";
const wchar_t kTransport[] = L"Transport";
const wchar_t kDecodeParam[] = L"Audio.DecodeParam.";

}  // namespace

CAudioConfig::CAudioConfig() : m_list(std::make_unique<CKeyValueList>()) {}

CAudioConfig::CAudioConfig(const std::wstring& format, const std::wstring& transport) : CAudioConfig() {
  m_list->SetString(kFormat, format);
  m_list->SetString(kTransport, transport);
}

CAudioConfig::CAudioConfig(const std::wstring& format, const std::wstring& transport,
                           const TextMap& decodeParams)
    : CAudioConfig(format, transport) {
  for (const auto& [name, value] : decodeParams) m_list->SetString(kDecodeParam + name, value);
}

// Starts from a deep copy of base, so the parameters added here do not reach base itself.
CAudioConfig::CAudioConfig(const CAudioConfig& base, const TextMap& decodeParams) : CAudioConfig(base) {
  for (const auto& [name, value] : decodeParams) m_list->SetString(kDecodeParam + name, value);
}

CAudioConfig::CAudioConfig(const CAudioConfig& other)
    : m_list(std::make_unique<CKeyValueList>(*other.m_list)) {}

CAudioConfig& CAudioConfig::operator=(const CAudioConfig& other) {
  // The new list is complete before the old one is freed, so a copy that throws leaves this
  // configuration as it was.
  if (this != &other) m_list = std::make_unique<CKeyValueList>(*other.m_list);
  return *this;
}

CAudioConfig::~CAudioConfig() = default;

bool CAudioConfig::IsValid() const { return !m_list->IsEmpty(); }
bool CAudioConfig::operator==(const CAudioConfig& other) const { return *m_list == *other.m_list; }

std::wstring CAudioConfig::GetFormat() const { return m_list->GetString(kFormat); }
std::wstring CAudioConfig::GetTransport() const { return m_list->GetString(kTransport); }

std::wstring CAudioConfig::GetFormatTransport() const {
  const std::wstring transport = GetTransport();
  return GetFormat() + L"-" + transport;
}

void CAudioConfig::GetDecodeParams(TextMap& out, const std::wstring& keyPrefix) const {
  media_text::CollectDecodeParams(*m_list, kDecodeParam, out, keyPrefix);
}

// Changes the given configuration in place. FromPrefixedKeys does not call it, so a caller that
// also wants the decode parameters has to.
void CAudioConfig::AddDecodeParams(const std::wstring& sourcePrefix, CAudioConfig& config,
                                   const TextMap& map) {
  media_text::StoreDecodeParams(*config.m_list, kDecodeParam, map, sourcePrefix);
}

CAudioConfig CAudioConfig::FromPrefixedKeys(const std::wstring& prefix, const TextMap& map) {
  const CPrefixedKeyValueMap keys(map, prefix, kRevision, kSource, 38);
  std::wstring format, transport;
  // The combined key wins over the two separate ones, and a combined value that cannot be split
  // throws instead of falling back to them. With only one of Format and Transport present the
  // result is the empty configuration, not an error.
  if (keys.Has(L"FormatTransport")) {
    if (!media_text::SplitFormatTransport(keys.Get(L"FormatTransport"), format, transport))
      throw CException_UserDataError(kRevision, kSource, 90, L"Bad FormatTransport format.");
  } else if (keys.Has(L"Format") && keys.Has(L"Transport")) {
    format = keys.Get(L"Format");
    transport = keys.Get(L"Transport");
  } else {
    return CAudioConfig();
  }
  return CAudioConfig(format, transport);
}

void CAudioConfig::ToPrefixedKeys(TextMap& out, const std::wstring& prefix) const {
  // Cleared before the empty check, so an empty configuration yields an empty map and not the
  // caller's old entries.
  out.clear();
  if (m_list->IsEmpty()) return;
  GetDecodeParams(out, prefix + L"DecodeParam.");
  out[prefix + L"Format"] = GetFormat();
  out[prefix + L"Transport"] = GetTransport();
}

}  // namespace KestraLib
