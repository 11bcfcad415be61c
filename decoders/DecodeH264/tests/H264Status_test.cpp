// The decoder's failure messages and their throw sites, and the libavcodec result table.
#include "DecodeH264/H264Status.h"

#include "KestraLib/Exception.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
}

namespace MyCamera {
namespace {

// Statuses, texts and lines are written out as literals instead of being taken from the constants
// and lookups under test, so a changed table entry fails here.
TEST(H264Status, messages_and_lines_of_every_build_and_phase) {
  struct Case {
    // The last three statuses have no table entry and share the fallback lines. 7 also shows that
    // ThrowH264Status throws for a positive status.
    int status;
    const wchar_t* message;
    int sxInit, sxDecode, genericInit, genericDecode;
  } cases[] = {
      {-995, L"GetFrame fail UMC_ERR_NULL_PTR", 292, 392, 220, 301},
      {-996, L"GetFrame fail UMC_ERR_NOT_ENOUGH_DATA", 294, 399, 222, 308},
      {-998, L"GetFrame fail UMC_ERR_NOT_INITIALIZED", 296, 401, 224, 310},
      {-899, L"GetFrame fail UMC_ERR_INIT", 298, 403, 226, 312},
      {-897, L"GetFrame fail UMC_ERR_SYNC", 300, 405, 228, 314},
      {-999, L"GetFrame fail [-999].", 305, 410, 233, 319},
      {-12, L"GetFrame fail [-12].", 305, 410, 233, 319},
      {7, L"GetFrame fail [7].", 305, 410, 233, 319},
  };
  for (const Case& c : cases) {
    // Pairs each build and phase with its own column, so a mix-up in the column order shows as a
    // wrong line.
    const struct {
      H264Build build;
      H264Phase phase;
      int line;
    } sites[] = {{H264Build::kSx, H264Phase::kInit, c.sxInit},
                 {H264Build::kSx, H264Phase::kDecode, c.sxDecode},
                 {H264Build::kGeneric, H264Phase::kInit, c.genericInit},
                 {H264Build::kGeneric, H264Phase::kDecode, c.genericDecode}};
    for (const auto& site : sites) {
      try {
        ThrowH264Status(site.build, site.phase, c.status);
        ADD_FAILURE() << "no throw for " << c.status;
      } catch (const KestraLib::CException_UserDataError& e) {
        EXPECT_STREQ(e.GetWideMessage(), c.message);
        EXPECT_EQ(e.GetLine(), site.line) << c.status;
        EXPECT_STREQ(e.GetFile(), "DecoderH264");
        EXPECT_STREQ(e.GetRevision(), "$Rev: 286 $");
      }
    }
  }
}

TEST(H264Status, libavcodec_results_map_onto_the_named_codes) {
  // EAGAIN and end of stream both become the status that the decoder retries for IDR frames. A
  // result without an entry passes through unchanged: on Linux AVERROR(ENOMEM) is -12, which the
  // message then shows as [-12].
  struct Case {
    int result;
    int status;
  } cases[] = {
      {0, kH264Ok},
      {AVERROR(EAGAIN), kH264ErrNotEnoughData},
      {AVERROR_EOF, kH264ErrNotEnoughData},
      {AVERROR_INVALIDDATA, kH264ErrSync},
      {AVERROR(EINVAL), kH264ErrNotInitialized},
      {AVERROR_DECODER_NOT_FOUND, kH264ErrInit},
      {AVERROR(ENOMEM), AVERROR(ENOMEM)},             // no entry: shown as the number
      {AVERROR_PATCHWELCOME, AVERROR_PATCHWELCOME},
  };
  // The raw result is printed on failure because several rows expect the same status.
  for (const Case& c : cases) EXPECT_EQ(StatusFromAvResult(c.result), c.status) << c.result;
}

}  // namespace
}  // namespace MyCamera
