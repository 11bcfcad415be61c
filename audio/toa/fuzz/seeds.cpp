// Writes the seeds of one target (TOA_FUZZ_SEEDS) into the corpus folder given.
#include "ToaFuzz.h"
#include "fuzzreplay/SeedCorpus.h"

int main(int argc, char** argv) { return fuzzreplay::WriteSeeds(argc, argv, TOA_FUZZ_SEEDS()); }
