// Writes the seeds of http_header_fuzz or multipart_fuzz (chosen at build time) into the
// folder given as the argument.
#include "SocketFuzzSeeds.h"
#include "fuzzreplay/SeedCorpus.h"

int main(int argc, char** argv) { return fuzzreplay::WriteSeeds(argc, argv, SOCKET_FUZZ_SEEDS()); }
