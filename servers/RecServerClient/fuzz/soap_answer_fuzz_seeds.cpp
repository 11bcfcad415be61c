// Seeds of soap_answer_fuzz: well-formed and broken answers, written into the corpus folder
// given as the argument.
#include "SoapAnswerFuzz.h"
#include "fuzzreplay/SeedCorpus.h"

int main(int argc, char** argv) { return fuzzreplay::WriteSeeds(argc, argv, SoapAnswerFuzz::Seeds(), ".xml"); }
