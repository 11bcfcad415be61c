// The audio-in request of the HTTP and Teli audio takers: the request line from "type",
// "object" and "OtherParam" (GET with the parameters as the query, any other type a POST that
// carries them as its body), the fixed header lines, Basic authorization and Host.
#pragma once

#include "KestraLib/Plugin.h"

#include <cwctype>
#include <string>

namespace audio {

// The entry's value, empty when the map lacks it.
inline std::wstring Entry(const KestraLib::ParameterMap& entries, const wchar_t* key) {
  const auto it = entries.find(key);
  return it == entries.end() ? std::wstring() : it->second;
}

inline bool EqualsNoCase(const std::wstring& a, const wchar_t* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i] != L'\0'; ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return i == a.size() && b[i] == L'\0';
}

// type: "GET" in any case for a GET; anything else (empty included) sends a POST.
inline std::string BuildAudioInRequest(const std::wstring& type, const std::string& object, const std::string& other,
                                       const std::string& server, const std::string& credentials) {
  std::string text;
  if (!EqualsNoCase(type, L"GET")) {
    text = "POST " + object + " HTTP/1.1\r\nContent-Length: " + std::to_string(other.size()) + "\r\n";
  } else if (!other.empty()) {
    text = "GET " + object + "?" + other + " HTTP/1.1\r\n";
  } else {
    text = "GET " + object + " HTTP/1.1\r\n";
  }
  text += "Accept-Encoding: gzip, deflate\r\nConnection: keep-alive\r\nAccept: */*\r\n";
  text += "Authorization: Basic " + credentials + "\r\n";
  text += "Host: " + server + "\r\n\r\n";
  if (EqualsNoCase(type, L"POST")) text += other + "\r\n";
  return text;
}

}  // namespace audio
