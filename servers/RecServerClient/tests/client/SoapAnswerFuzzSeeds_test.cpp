// Replays the SOAP answer fuzz seeds, and bounded deterministic mutations of each, through the
// fuzz entry (under AddressSanitizer in the sanitizer build).
#include <gtest/gtest.h>

#include "SoapAnswerFuzz.h"
#include "fuzzreplay/FuzzReplay.h"

namespace {

TEST(SoapAnswerFuzzSeeds, EverySeedAndItsMutationsReadCleanly) {
  const auto seeds = SoapAnswerFuzz::Seeds();
  ASSERT_GE(seeds.size(), 8u);
  fuzzreplay::ReplayWithMutations(seeds, 38, 200, [](const std::uint8_t* data, std::size_t size) {
    SoapAnswerFuzz::ReadAnswer(data, size);
  });
}

}  // namespace
