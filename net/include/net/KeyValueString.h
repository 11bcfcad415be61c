// The takers' option reader: a value of a camera model's option map (wide key to wide value).
#pragma once

#include <map>
#include <string>

// The value stored under key, as UTF-8; empty when the key is absent.
std::string GetKeyValueString(const std::wstring& key, const std::map<std::wstring, std::wstring>& options);

// The value stored under key as wide text; empty when the key is absent.
std::wstring GetKeyValueWideString(const std::wstring& key, const std::map<std::wstring, std::wstring>& options);
