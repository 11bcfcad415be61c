/*
 * Stores typed values (int, bool or string) under wide-string keys, each list owning its own map.
 * The typed setters and getters all pass through Set, Get and GetOr, and a value comes back only
 * as the type it was stored with. Nothing is converted: asking for another type throws
 * boost::bad_get.
 */
#include "KestraLib/KeyValueList.h"

#include "KestraLib/Exception.h"

#include <utility>

namespace KestraLib {

CKeyValueList::CKeyValueList() : m_map(std::make_unique<Map>()) {}

CKeyValueList::CKeyValueList(const CKeyValueList& other) : m_map(std::make_unique<Map>(*other.m_map)) {}

CKeyValueList& CKeyValueList::operator=(const CKeyValueList& other) {
  if (&other != this) m_map = std::make_unique<Map>(*other.m_map);
  return *this;
}

CKeyValueList::~CKeyValueList() = default;

// Replaces the entry as a whole, so a key that held an int can afterwards hold a string.
void CKeyValueList::Set(const std::wstring& key, const Value& value) {
  // Copied first: value may be this list's own entry for key, which the erase destroys.
  Value copy(value);
  const auto found = m_map->find(key);
  if (found != m_map->end()) m_map->erase(found);
  m_map->emplace(key, std::move(copy));
}

void CKeyValueList::SetInt(const std::wstring& key, int value) { Set(key, Value(value)); }
void CKeyValueList::SetBool(const std::wstring& key, bool value) { Set(key, Value(value)); }
void CKeyValueList::SetString(const std::wstring& key, const std::wstring& value) { Set(key, Value(value)); }

// The exception carries the key as its text. The returned reference lasts until that key is set
// again or the list is assigned to or destroyed.
const CKeyValueList::Value& CKeyValueList::Get(const std::wstring& key) const {
  const auto found = m_map->find(key);
  if (found == m_map->end()) throw CException_LogicError("$Rev: 1966 $", "./KeyValueList.cpp", 32, key.c_str());
  return found->second;
}

// Returns by value because defaultValue may be a temporary, as it is in the typed variants below.
CKeyValueList::Value CKeyValueList::GetOr(const std::wstring& key, const Value& defaultValue) const {
  const auto found = m_map->find(key);
  return found == m_map->end() ? defaultValue : found->second;
}

bool CKeyValueList::Contains(const std::wstring& key) const { return m_map->count(key) != 0; }

bool CKeyValueList::IsEmpty() const { return m_map->empty(); }

// Discards what keys held before.
void CKeyValueList::GetKeys(std::set<std::wstring>& keys) const {
  keys.clear();
  for (const auto& entry : *m_map) keys.insert(keys.end(), entry.first);
}

int CKeyValueList::GetInt(const std::wstring& key) const { return boost::get<int>(Get(key)); }
bool CKeyValueList::GetBool(const std::wstring& key) const { return boost::get<bool>(Get(key)); }
std::wstring CKeyValueList::GetString(const std::wstring& key) const { return boost::get<std::wstring>(Get(key)); }

// The default covers a missing key only; an entry of another type still throws.
int CKeyValueList::GetIntOr(const std::wstring& key, int defaultValue) const {
  return boost::get<int>(GetOr(key, Value(defaultValue)));
}

bool CKeyValueList::GetBoolOr(const std::wstring& key, bool defaultValue) const {
  return boost::get<bool>(GetOr(key, Value(defaultValue)));
}

std::wstring CKeyValueList::GetStringOr(const std::wstring& key, const std::wstring& defaultValue) const {
  return boost::get<std::wstring>(GetOr(key, Value(defaultValue)));
}

bool CKeyValueList::operator==(const CKeyValueList& other) const {
  // Equal sizes let the loop test one iterator for the end while advancing both.
  if (m_map->size() != other.m_map->size()) return false;
  for (auto a = m_map->begin(), b = other.m_map->begin(); a != m_map->end(); ++a, ++b) {
    if (a->first != b->first) return false;
    // Types must match as well: an int 1 and a bool true under one key are different.
    if (a->second.which() != b->second.which()) return false;
    if (!(a->second == b->second)) return false;
  }
  return true;
}

}  // namespace KestraLib
