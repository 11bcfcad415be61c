#include "model/PlayClientSettings.h"

#include "shell/AppDataProfile.h"

namespace playsettings {

int ReadPlayInt(std::wstring_view key) { return ReadAppDataProfileInt(kClientIni, kSection, key); }

}  // namespace playsettings
