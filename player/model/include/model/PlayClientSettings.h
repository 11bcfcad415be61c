// The keys of section "play" of the client settings (KesClient.ini below the application-data
// folder) that the data model reads: the list-getter count, the MPEG-4 parser count and the
// I-frame-only rate. A missing file, section or key reads as 0.
#pragma once

#include <string_view>

namespace playsettings {

inline constexpr std::wstring_view kClientIni = L"\\Halden\\KestraView2\\KesClient.ini";
inline constexpr std::wstring_view kSection = L"play";

int ReadPlayInt(std::wstring_view key);

}  // namespace playsettings
