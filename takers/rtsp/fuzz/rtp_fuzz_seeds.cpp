// Writes the seeds of rtp_fuzz or rtcp_fuzz (RTP_FUZZ_SEEDS names the list) into a corpus folder.
#include "RtpFuzzSeeds.h"
#include "fuzzreplay/SeedCorpus.h"

int main(int argc, char** argv) { return fuzzreplay::WriteSeeds(argc, argv, RTP_FUZZ_SEEDS()); }
