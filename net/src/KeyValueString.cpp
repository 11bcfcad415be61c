/*
 * Looks up a key in an option map; a missing key and an empty value both give an empty string.
 */
#include "net/KeyValueString.h"

#include "platform/text.h"

std::wstring GetKeyValueWideString(const std::wstring& key, const std::map<std::wstring, std::wstring>& options) {
  const auto found = options.find(key);
  return found == options.end() ? std::wstring() : found->second;
}

std::string GetKeyValueString(const std::wstring& key, const std::map<std::wstring, std::wstring>& options) {
  return platform::WideToUtf8(GetKeyValueWideString(key, options));
}
