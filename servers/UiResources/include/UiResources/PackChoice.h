// Which pack a process loads: the locale id of the system's language, and the pack file
// chosen by it beside the resource server.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace UiResources {

// The Windows locale id of a POSIX locale name ("ja_JP.UTF-8" -> 1041, "en_US" -> 1033); a
// language without a known territory takes its main locale ("ja" -> 1041). "C", "POSIX",
// empty and unknown names give the invariant locale 127, for which no pack exists, so that
// the default pack is taken.
std::uint32_t LocaleIdFromName(std::string_view name);
// The locale id of the environment: the first set one of LC_ALL, LC_MESSAGES and LANG.
std::uint32_t LocaleIdFromEnvironment();

// The first existing of <folder>/res/<id>.dat, <folder>/res/default.dat and
// <folder>/<id>.dat; else <folder>/default.dat, unchecked.
std::filesystem::path ChoosePackFile(const std::filesystem::path& libraryFolder,
                                     std::uint32_t localeId);

}  // namespace UiResources
