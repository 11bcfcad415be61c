// The converter behind IConvert_MPEG4ToMJPEG: reads the side file, walks the recording's
// packets, decodes the video into JPEG frames of the motion-JPEG file and expands the
// mu-law audio into the PCM file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AAC_audio_decoder.h"
#include "imaging/BgrConverter.h"
#include "Mpeg4ToMjpeg/IConvert_MPEG4ToMJPEG.h"
#include "Mpeg4_video_decoder.h"
#include "Mpeg4ToMjpeg/PacketReader.h"
#include "SdpDescription.h"

namespace Mpeg4ToMjpeg {

class CMotionJpegFile;
class CPcmFile;

class Convert_MPEG4ToMJPEG final : public IConvert_MPEG4ToMJPEG {
 public:
  Convert_MPEG4ToMJPEG();
  ~Convert_MPEG4ToMJPEG() override;

  int ConvertVideoAndAudio(const std::int64_t* startTime, const std::int64_t* endTime,
                           const char* sdpPath, const char* recordPath, const char* videoOutPath,
                           const char* audioOutPath) override;
  int ConvertVideo(const std::int64_t* startTime, const std::int64_t* endTime, const char* sdpPath,
                   const char* recordPath, const char* videoOutPath, const char* audioOutPath,
                   double unused) override;

 private:
  struct CArguments {
    const std::int64_t* startTime = nullptr;
    const std::int64_t* endTime = nullptr;
    std::string recordPath, sdpPath, videoOutPath, audioOutPath;  // native (UTF-8)
    bool withAudio = false;
  };
  enum class EPictureResult { Written, Skipped, Full, WriteFailed };

  int Convert(bool allFrames, const std::int64_t* startTime, const std::int64_t* endTime,
              const char* sdpPath, const char* recordPath, const char* videoOutPath,
              const char* audioOutPath);
  int Run(bool allFrames);
  EPictureResult WritePicture(CMotionJpegFile& out);

  CArguments m_args;
  Mpeg4_video_decoder m_videoDecoder;
  AAC_audio_decoder m_audioDecoder;
  std::vector<std::uint8_t> m_packetBuffer;  // kPacketBufferSize + the decoder's padding
  std::vector<std::uint8_t> m_bgr;
  std::vector<std::uint8_t> m_jpeg;
  // Accurate rounding and full chroma interpolation, as ffmpeg converts for the checks.
  imaging::CBgrConverter m_bgrConverter{imaging::CBgrConverter::kAccurateFlags};
  CSdpDescription m_description;
  CStreamParameters m_stream;
  std::unique_ptr<CPcmFile> m_pcm;
};

}  // namespace Mpeg4ToMjpeg
