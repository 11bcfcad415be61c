// Fuzz target: one AAC block as a camera or a record file hands it over. The first input byte
// picks the configuration (mono or stereo, 8 or 44.1 kHz) and the channel count asked of the
// PCM; the rest is the block, given to the ADTS header parser and to the decoder, which must
// read nothing outside it. A second decoder takes the same bytes as its first block through
// the wavelizer's ADTS path.
#include "AacAdtsHeader.h"
#include "AudioWavelizer.h"
#include "DecoderAAC.h"

#include "KestraLib/BinaryBlock.h"
#include "KestraLib/Exception.h"
#include "KestraLib/MediaConfig.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

// The decoder's complaints about broken input would fill the fuzzer's output.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  av_log_set_level(AV_LOG_QUIET);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* const kConfigs[] = {"1588", "1590", "1208", "1210"};
  const int choice = data[0];
  // An exact-size copy, so that any read past the block is seen.
  std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[size - 1]);
  std::memcpy(block.get(), data + 1, size - 1);

  MyCamera::CAAC_ADTSHeader header;
  header.Parse(block.get(), size - 1);
  if (header.IsComplete()) (void)header.FrameFitsIn(size - 1);

  MyCamera::CDecoderAAC decoder;
  decoder.SetConfig(kConfigs[choice & 3]);
  std::vector<std::uint8_t> pcm;
  std::size_t bytes = 0;
  if (decoder.Decode(pcm, block.get(), size - 1, (choice >> 2) & 3, bytes) && bytes > pcm.size()) __builtin_trap();

  MyCamera::CAudioWavelizer wavelizer;
  wavelizer.Initialize({{L"ADTSHeaders", L"TRUE"}}, KestraLib::CAudioConfig(L"AAC", L"RTP"));
  try {
    const KestraLib::CTimeStamp now;
    auto out = wavelizer.Convert(KestraLib::CBinary::Create(
        KestraLib::CBinaryBlockAlloc::CreateCopy(block.get(), static_cast<std::uint32_t>(size - 1), now), now));
  } catch (const KestraLib::CException_UserDataError&) {
    // no ADTS header
  }
  return 0;
}
