/*
 * Reads one integer by key from a fixed file and section.
 */
#include "model/PlayClientSettings.h"

#include "base/AppDataProfile.h"

namespace playsettings {

int ReadPlayInt(std::wstring_view key) { return ReadAppDataProfileInt(kClientIni, kSection, key); }

}  // namespace playsettings
