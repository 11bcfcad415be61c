// Seeds of profile_fuzz and class_registry_fuzz (SETTINGS_SEEDS names which): writes them into
// the corpus folder given as the argument.
#include "SettingsFuzz.h"
#include "fuzzreplay/SeedCorpus.h"

int main(int argc, char** argv) { return fuzzreplay::WriteSeeds(argc, argv, SettingsFuzz::SETTINGS_SEEDS()); }
