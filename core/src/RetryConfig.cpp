/*
 * Keeps a retry mode, a count and an interval as entries of a CKeyValueList, which is copied and
 * compared as a whole; a default-constructed object has no entries and counts as not valid.
 */
#include "KestraLib/RetryConfig.h"

#include "KestraLib/KeyValueList.h"

namespace KestraLib {
namespace {

constexpr const wchar_t kMode[] = L"Mode";
constexpr const wchar_t kTimes[] = L"Times";
constexpr const wchar_t kInterval[] = L"Interval";

}  // namespace

CRetryConfig::CRetryConfig() : m_list(std::make_unique<CKeyValueList>()) {}

CRetryConfig::CRetryConfig(enRetryMode mode, int times, int interval) : m_list(std::make_unique<CKeyValueList>()) {
  m_list->SetInt(kMode, mode);
  m_list->SetInt(kTimes, times);
  m_list->SetInt(kInterval, interval);
}

CRetryConfig::CRetryConfig(const CRetryConfig& other) : m_list(std::make_unique<CKeyValueList>(*other.m_list)) {}

CRetryConfig& CRetryConfig::operator=(const CRetryConfig& other) {
  if (&other != this) *m_list = *other.m_list;
  return *this;
}

CRetryConfig::~CRetryConfig() = default;

// Tests for the presence of entries, not their values: a mode, count or interval out of range does
// not make the object invalid.
bool CRetryConfig::IsValid() const { return !m_list->IsEmpty(); }
bool CRetryConfig::operator==(const CRetryConfig& other) const { return *m_list == *other.m_list; }

// The mode is stored as an int, so the cast back does not check that it names an enumerator.
CRetryConfig::enRetryMode CRetryConfig::GetMode() const { return static_cast<enRetryMode>(m_list->GetInt(kMode)); }
int CRetryConfig::GetTimes() const { return m_list->GetInt(kTimes); }
int CRetryConfig::GetInterval() const { return m_list->GetInt(kInterval); }

}  // namespace KestraLib
