// The typed dictionary behind every configuration: wide-text keys, each holding one value that is
// an int, a bool or a wide text. Keys are exact and case-sensitive. Copies are deep and
// independent; two lists are equal when they hold the same keys with values of the same type and
// value, whatever the order in which they were set.
//
// A list crosses library boundaries as a const reference only; a receiver that keeps one keeps
// its own copy, so every list is freed by the library that made it.
#pragma once

#include <boost/variant.hpp>

#include <map>
#include <memory>
#include <set>
#include <string>

namespace KestraLib {

class CKeyValueList {
 public:
  // Alternatives in this order: int 0, bool 1, wide text 2.
  using Value = boost::variant<int, bool, std::wstring>;

  CKeyValueList();
  CKeyValueList(const CKeyValueList& other);
  CKeyValueList& operator=(const CKeyValueList& other);
  ~CKeyValueList();

  // Stores value under key, replacing any value the key held, of whatever type.
  void Set(const std::wstring& key, const Value& value);
  // A bare wide literal is a text, not a bool.
  void Set(const std::wstring& key, const wchar_t* text) { SetString(key, text); }
  void SetInt(const std::wstring& key, int value);
  void SetBool(const std::wstring& key, bool value);
  void SetBool(const std::wstring& key, const wchar_t*) = delete;  // a text is no bool
  void SetString(const std::wstring& key, const std::wstring& value);

  // The stored value; an absent key throws CException_LogicError with the key as message.
  const Value& Get(const std::wstring& key) const;
  // The stored value, or defaultValue when the key is absent.
  Value GetOr(const std::wstring& key, const Value& defaultValue) const;
  Value GetOr(const std::wstring& key, const wchar_t* defaultText) const {
    return GetOr(key, Value(std::wstring(defaultText)));
  }
  bool Contains(const std::wstring& key) const;
  bool IsEmpty() const;
  // Clears keys, then inserts every key of this list.
  void GetKeys(std::set<std::wstring>& keys) const;

  // Typed reads. They never convert: a present key of another type throws boost::bad_get, also
  // from the forms with a default, which apply the default only to an absent key.
  int GetInt(const std::wstring& key) const;
  bool GetBool(const std::wstring& key) const;
  std::wstring GetString(const std::wstring& key) const;
  int GetIntOr(const std::wstring& key, int defaultValue) const;
  bool GetBoolOr(const std::wstring& key, bool defaultValue) const;
  bool GetBoolOr(const std::wstring& key, const wchar_t*) const = delete;
  std::wstring GetStringOr(const std::wstring& key, const std::wstring& defaultValue) const;

  bool operator==(const CKeyValueList& other) const;

 private:
  using Map = std::map<std::wstring, Value>;
  std::unique_ptr<Map> m_map;  // never null
};

}  // namespace KestraLib
