/*
 * Wraps key/value lists in value types: copying or assigning clones the list, and equality
 * compares contents. The audio and event types also convert from and to a flat text map in which a
 * caller's prefix stands before names such as Format or Folder. An empty list marks an invalid
 * config, so missing settings show up through IsValid, while malformed text raises an exception.
 * Getters throw CException_LogicError when their key was not stored.
 */
#include "KestraLib/HostConfig.h"

#include "KestraLib/Exception.h"
#include "KestraLib/KeyValueList.h"
#include "KestraLib/MediaConfigText.h"

#include <boost/lexical_cast.hpp>

#include <cstdint>
#include <string>

namespace KestraLib {

namespace {

// These strings and the literal line numbers further down are handed to the exceptions as the
// place of the error. The numbers are fixed values and do not follow edits to this file.
const char kAudioOutRevision[] = "$Rev: 1966 $";
const char kAudioOutSource[] = "./KestraLib_AudioOutConfig.cpp";
const char kEventRevision[] = "$Rev: 2771 $";
const char kEventSource[] = "./KestraLib_EventMotionConfig.cpp";

// Keys inside the event list. In the text map the same value is found under the caller's event
// prefix plus a short name such as Folder, so the two spellings are independent.
const wchar_t kFolder[] = L"Event.Folder";
const wchar_t kPreImage[] = L"Event.PreImage";
const wchar_t kIntervalAddSec[] = L"Event.IntervalAddSec";
const wchar_t kReceiveTimeOut[] = L"Event.ReceiveTimeOut";
const wchar_t kLimitSeconds[] = L"Event.LimitSeconds";
const wchar_t kLimitMegaBytes[] = L"Event.LimitMegaBytes";

// The event limits are written back as unsigned decimal (a limit of -1 as "4294967295"), so
// their reader also takes unsigned decimal text up to 4294967295 as the same 32 bits.
int ToLimit(const std::wstring& text) {
  try {
    // Signed text is tried first, so -1 and 100 are settled here; 4294967295 overflows int and
    // continues in the handler.
    return boost::lexical_cast<int>(text);
  } catch (const boost::bad_lexical_cast&) {
    // Digits alone may pass, because lexical_cast to an unsigned type accepts a minus sign and
    // wraps: -3000000000 would come out as 1294967296. For other text the first exception goes on
    // to the caller.
    if (text.empty() || text.find_first_not_of(L"0123456789") != std::wstring::npos) throw;
    return static_cast<int>(boost::lexical_cast<std::uint32_t>(text));  // beyond 32 bits: throws
  }
}

}  // namespace

// ---- CPathConfig

CPathConfig::CPathConfig() : m_list(std::make_unique<CKeyValueList>()) {}

// Delegates to the default constructor so that m_list exists before the first SetString.
CPathConfig::CPathConfig(const std::wstring& dllPath, const std::wstring& modelXmlPath)
    : CPathConfig() {
  m_list->SetString(L"DllPath", dllPath);
  m_list->SetString(L"ModelXmlPath", modelXmlPath);
}

CPathConfig::CPathConfig(const CPathConfig& other)
    : m_list(std::make_unique<CKeyValueList>(*other.m_list)) {}

// The new list is complete before the old one is released, so if copying throws, this object keeps
// its values.
CPathConfig& CPathConfig::operator=(const CPathConfig& other) {
  if (this != &other) m_list = std::make_unique<CKeyValueList>(*other.m_list);
  return *this;
}

// Defaulted in this file because unique_ptr needs the full CKeyValueList type to delete it.
CPathConfig::~CPathConfig() = default;

std::wstring CPathConfig::GetDllPath() const { return m_list->GetString(L"DllPath"); }
std::wstring CPathConfig::GetModelXmlPath() const { return m_list->GetString(L"ModelXmlPath"); }
bool CPathConfig::operator==(const CPathConfig& other) const { return *m_list == *other.m_list; }

// ---- CModelConfig

CModelConfig::CModelConfig() : m_list(std::make_unique<CKeyValueList>()) {}

CModelConfig::CModelConfig(const std::wstring& modelXmlName) : CModelConfig() {
  m_list->SetString(L"ModelXmlName", modelXmlName);
}

CModelConfig::CModelConfig(const CModelConfig& other)
    : m_list(std::make_unique<CKeyValueList>(*other.m_list)) {}

CModelConfig& CModelConfig::operator=(const CModelConfig& other) {
  if (this != &other) m_list = std::make_unique<CKeyValueList>(*other.m_list);
  return *this;
}

CModelConfig::~CModelConfig() = default;

std::wstring CModelConfig::GetModelXmlName() const { return m_list->GetString(L"ModelXmlName"); }
bool CModelConfig::operator==(const CModelConfig& other) const { return *m_list == *other.m_list; }

// ---- CAudioOutConfig

CAudioOutConfig::CAudioOutConfig() : m_list(std::make_unique<CKeyValueList>()) {}

CAudioOutConfig::CAudioOutConfig(const std::wstring& format, const std::wstring& transport)
    : CAudioOutConfig() {
  m_list->SetString(L"Format", format);
  m_list->SetString(L"Transport", transport);
}

CAudioOutConfig::CAudioOutConfig(const CAudioOutConfig& other)
    : m_list(std::make_unique<CKeyValueList>(*other.m_list)) {}

CAudioOutConfig& CAudioOutConfig::operator=(const CAudioOutConfig& other) {
  if (this != &other) m_list = std::make_unique<CKeyValueList>(*other.m_list);
  return *this;
}

CAudioOutConfig::~CAudioOutConfig() = default;

// A FormatTransport entry takes precedence, and separate Format and Transport entries are then
// ignored. With the prefix "Audio." the keys looked up are Audio.FormatTransport, Audio.Format and
// Audio.Transport.
CAudioOutConfig CAudioOutConfig::FromPrefixedKeys(const std::wstring& prefix, const TextMap& map) {
  const CPrefixedKeyValueMap keys(map, prefix, kAudioOutRevision, kAudioOutSource, 37);
  std::wstring format;
  std::wstring transport;
  if (keys.Has(L"FormatTransport")) {
    if (!media_text::SplitFormatTransport(keys.Get(L"FormatTransport"), format, transport)) {
      throw CException_UserDataError(kAudioOutRevision, kAudioOutSource, 95,
                                     L"Bad FormatTransport format.");
    }
  } else if (keys.Has(L"Format") && keys.Has(L"Transport")) {
    format = keys.Get(L"Format");
    transport = keys.Get(L"Transport");
  } else {
    // Half a pair, such as Format without Transport, counts as no setting and gives an invalid
    // config, not an error.
    return CAudioOutConfig();
  }
  return CAudioOutConfig(format, transport);
}

// Drops what out held before, even when there is nothing to write. The pair goes out as two
// entries, which FromPrefixedKeys reads back without splitting.
void CAudioOutConfig::ToPrefixedKeys(TextMap& out, const std::wstring& prefix) const {
  out.clear();
  if (m_list->IsEmpty()) return;
  out[prefix + L"Format"] = GetFormat();
  out[prefix + L"Transport"] = GetTransport();
}

// Tests for stored keys, not for their contents: two empty strings still make a valid config.
bool CAudioOutConfig::IsValid() const { return !m_list->IsEmpty(); }
bool CAudioOutConfig::operator==(const CAudioOutConfig& other) const {
  return *m_list == *other.m_list;
}
std::wstring CAudioOutConfig::GetFormat() const { return m_list->GetString(L"Format"); }
std::wstring CAudioOutConfig::GetTransport() const { return m_list->GetString(L"Transport"); }
std::wstring CAudioOutConfig::GetFormatTransport() const {
  return GetFormat() + L"-" + GetTransport();
}

// ---- CEventMotionConfig

struct CEventMotionConfig::Impl {
  // The event values and the picture are filled independently, so either can be empty while the
  // other is not.
  CKeyValueList event;
  CMotionConfig picture;
};

CEventMotionConfig::CEventMotionConfig() : m_impl(std::make_unique<Impl>()) {}

CEventMotionConfig::CEventMotionConfig(const CEventMotionConfig& other)
    : m_impl(std::make_unique<Impl>(*other.m_impl)) {}

CEventMotionConfig& CEventMotionConfig::operator=(const CEventMotionConfig& other) {
  if (this != &other) m_impl = std::make_unique<Impl>(*other.m_impl);
  return *this;
}

// Has to stand after the definition of Impl, which unique_ptr must know in full to delete.
CEventMotionConfig::~CEventMotionConfig() = default;

// No key is required: what the map lacks stays unset, and one event key is enough to make the
// config valid. Text that is no number lets boost::bad_lexical_cast out to the caller.
CEventMotionConfig CEventMotionConfig::FromPrefixedKeys(const std::wstring& eventPrefix,
                                                        const std::wstring& picturePrefix,
                                                        const TextMap& map) {
  const CPrefixedKeyValueMap keys(map, eventPrefix, kEventRevision, kEventSource, 43);
  CEventMotionConfig config;
  CKeyValueList& event = config.m_impl->event;
  // Ties a name in the map to its key in the list and to the converter its text needs.
  struct IntKey {
    const wchar_t* model;
    const wchar_t* key;
    int (*convert)(const std::wstring&);
  };
  const IntKey before[] = {{L"PreImage", kPreImage, &media_text::ToInt}};
  const IntKey after[] = {
      {L"IntervalAddSec", kIntervalAddSec, &media_text::ToInt},
      {L"ReceiveTimeOut", kReceiveTimeOut, &media_text::ToInt},
      {L"LimitSeconds", kLimitSeconds, &ToLimit},
      {L"LimitMegaBytes", kLimitMegaBytes, &ToLimit},
  };
  for (const IntKey& k : before) {
    if (keys.Has(k.model)) event.SetInt(k.key, k.convert(keys.Get(k.model)));
  }
  if (keys.Has(L"Folder")) event.SetString(kFolder, keys.Get(L"Folder"));
  for (const IntKey& k : after) {
    if (keys.Has(k.model)) event.SetInt(k.key, k.convert(keys.Get(k.model)));
  }
  // The prefix may occur anywhere in a key to trigger the parse, which then looks up exact keys
  // itself. If it finds no format it returns an empty config, equal to the default picture. One
  // call reads the whole map, hence the break.
  for (const auto& entry : map) {
    if (entry.first.find(picturePrefix) != std::wstring::npos) {
      config.m_impl->picture = CMotionConfig::FromPrefixedKeys(picturePrefix, map);
      break;
    }
  }
  return config;
}

void CEventMotionConfig::ToPrefixedKeys(TextMap& out, const std::wstring& eventPrefix,
                                        const std::wstring& picturePrefix) const {
  out.clear();
  const CKeyValueList& event = m_impl->event;
  // Without event values nothing is written, the picture included.
  if (event.IsEmpty()) return;
  // Must come before the event entries, because the picture's ToPrefixedKeys clears out first.
  if (m_impl->picture.IsValid()) m_impl->picture.ToPrefixedKeys(out, picturePrefix);
  // Folder is written unconditionally, so a list holding other event values must hold this one
  // too.
  out[eventPrefix + L"Folder"] = GetFolder();
  const std::pair<const wchar_t*, const wchar_t*> signedKeys[] = {
      {L"PreImage", kPreImage},
      {L"IntervalAddSec", kIntervalAddSec},
      {L"ReceiveTimeOut", kReceiveTimeOut},
  };
  for (const auto& [model, key] : signedKeys) {
    if (event.Contains(key)) out[eventPrefix + model] = std::to_wstring(event.GetInt(key));
  }
  const std::pair<const wchar_t*, const wchar_t*> unsignedKeys[] = {
      {L"LimitSeconds", kLimitSeconds},
      {L"LimitMegaBytes", kLimitMegaBytes},
  };
  for (const auto& [model, key] : unsignedKeys) {
    if (event.Contains(key)) {
      // The cast keeps the sign out of the text: -2 is written as 4294967294, which ToLimit turns
      // back into -2.
      out[eventPrefix + model] = std::to_wstring(static_cast<unsigned int>(event.GetInt(key)));
    }
  }
}

// Looks at the event values alone; a picture does not make the config valid.
bool CEventMotionConfig::IsValid() const { return !m_impl->event.IsEmpty(); }

bool CEventMotionConfig::operator==(const CEventMotionConfig& other) const {
  return m_impl->event == other.m_impl->event && m_impl->picture == other.m_impl->picture;
}

std::wstring CEventMotionConfig::GetFolder() const { return m_impl->event.GetString(kFolder); }
int CEventMotionConfig::GetPreImage() const { return m_impl->event.GetInt(kPreImage); }
int CEventMotionConfig::GetIntervalAddSec() const { return m_impl->event.GetInt(kIntervalAddSec); }
int CEventMotionConfig::GetReceiveTimeOut() const { return m_impl->event.GetInt(kReceiveTimeOut); }
unsigned int CEventMotionConfig::GetLimitSeconds() const {
  return static_cast<unsigned int>(m_impl->event.GetInt(kLimitSeconds));
}
unsigned int CEventMotionConfig::GetLimitMegaBytes() const {
  return static_cast<unsigned int>(m_impl->event.GetInt(kLimitMegaBytes));
}

// Both references point into m_impl, which assignment replaces, so they must not be kept across an
// assignment to this object or beyond its lifetime.
const CKeyValueList& CEventMotionConfig::GetKeyValueList() const { return m_impl->event; }
const CMotionConfig& CEventMotionConfig::GetMotionConfig() const { return m_impl->picture; }

}  // namespace KestraLib
