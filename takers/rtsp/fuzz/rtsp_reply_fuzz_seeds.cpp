// Writes the seeds of rtsp_reply_fuzz into the folder given as the argument.
#include "RtspReplyFuzzSeeds.h"
#include "fuzzreplay/SeedCorpus.h"

int main(int argc, char** argv) { return fuzzreplay::WriteSeeds(argc, argv, rtspfuzz::RtspReplySeeds()); }
