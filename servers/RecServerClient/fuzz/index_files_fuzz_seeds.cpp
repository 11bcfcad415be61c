// Seeds of index_files_fuzz: the index and trigger-event files of the test fixtures, written
// into the corpus folder given as the argument.
#include "IndexFilesFuzz.h"
#include "fuzzreplay/SeedCorpus.h"

int main(int argc, char** argv) { return fuzzreplay::WriteSeeds(argc, argv, IndexFilesFuzz::Seeds(), ".dat"); }
