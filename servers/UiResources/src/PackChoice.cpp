/*
 * Maps a POSIX locale name, passed in or taken from the environment, to a numeric Windows locale
 * id, and builds from such an id the path of the pack to load. Names that the table does not know
 * give the invariant id, which simply leads to a file name like any other id.
 */
#include "UiResources/PackChoice.h"

#include <cstdlib>
#include <string>

namespace UiResources {

namespace {

constexpr std::uint32_t kInvariantLocale = 127;

struct LocaleRow {
  const char* name;  // language_TERRITORY, or the language alone for its main locale
  std::uint32_t id;
};

constexpr LocaleRow kLocales[] = {
    {"ja_JP", 1041}, {"ja", 1041},
    {"en_US", 1033}, {"en_GB", 2057}, {"en_AU", 3081}, {"en_CA", 4105}, {"en", 1033},
    {"zh_TW", 1028}, {"zh_CN", 2052}, {"zh_HK", 3076}, {"zh_SG", 4100}, {"zh", 2052},
    {"ko_KR", 1042}, {"ko", 1042},
    {"de_DE", 1031}, {"de_AT", 3079}, {"de_CH", 2055}, {"de", 1031},
    {"fr_FR", 1036}, {"fr_BE", 2060}, {"fr_CA", 3084}, {"fr_CH", 4108}, {"fr", 1036},
    {"it_IT", 1040}, {"it", 1040},
    {"es_ES", 3082}, {"es_MX", 2058}, {"es", 3082},
    {"pt_BR", 1046}, {"pt_PT", 2070}, {"pt", 2070},
    {"nl_NL", 1043}, {"nl_BE", 2067}, {"nl", 1043},
    {"ru_RU", 1049}, {"ru", 1049},
    {"pl_PL", 1045}, {"pl", 1045},
    {"sv_SE", 1053}, {"sv", 1053},
    {"th_TH", 1054}, {"th", 1054},
    {"vi_VN", 1066}, {"vi", 1066},
};

bool Exists(const std::filesystem::path& path) {
  // With the error code given, exists does not throw on a failed query; such a path counts as
  // absent.
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

}  // namespace

std::uint32_t LocaleIdFromName(std::string_view name) {
  // Drop the code set and the modifier: "ja_JP.UTF-8@x" -> "ja_JP".
  const std::size_t cut = name.find_first_of(".@");
  if (cut != std::string_view::npos) name = name.substr(0, cut);
  if (name.empty() || name == "C" || name == "POSIX") return kInvariantLocale;
  const std::string_view language = name.substr(0, name.find('_'));
  // The full name goes first so that a territory keeps its own id: "de_AT" gives 3079, while
  // "de_LU" has no row and falls through to "de", 1031.
  for (const LocaleRow& row : kLocales)
    if (name == row.name) return row.id;
  for (const LocaleRow& row : kLocales)
    if (language == row.name) return row.id;
  return kInvariantLocale;
}

std::uint32_t LocaleIdFromEnvironment() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    // An empty variable counts as unset. The first non-empty one decides even if its name is
    // unknown: LC_ALL=C gives 127 although LANG holds ja_JP.
    if (value != nullptr && *value != '\0') return LocaleIdFromName(value);
  }
  return kInvariantLocale;
}

std::filesystem::path ChoosePackFile(const std::filesystem::path& libraryFolder,
                                     std::uint32_t localeId) {
  const std::filesystem::path packFolder = libraryFolder / "res";
  const std::string localeFile = std::to_string(localeId) + ".dat";
  // The res folder goes first as a whole, so res/default.dat is chosen over a 1041.dat beside the
  // library.
  for (const std::filesystem::path& candidate :
       {packFolder / localeFile, packFolder / "default.dat", libraryFolder / localeFile})
    if (Exists(candidate)) return candidate;
  // Returned without a check, so the caller must cope with a path that does not exist.
  return libraryFolder / "default.dat";
}

}  // namespace UiResources
