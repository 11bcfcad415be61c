#include "Convert_MPEG4ToMJPEG.h"

#include <cstring>

#include "EncodeDibToJpeg.h"
#include "MotionJpegFile.h"
#include "Mpeg4ToMjpeg/PacketReader.h"
#include "PcmFile.h"
#include "platform/text.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace Mpeg4ToMjpeg {
namespace {

// Paths reach the converter as 8-bit text of the CP932 code page; the file system takes
// UTF-8.
std::string AnsiPathToNative(const char* path) {
  return path ? platform::WideToUtf8(platform::Cp932ToWide(path)) : std::string();
}

}  // namespace

Convert_MPEG4ToMJPEG::Convert_MPEG4ToMJPEG()
    : packetBuffer_(kPacketBufferSize + Mpeg4_video_decoder::kInputPadding),
      pcm_(std::make_unique<CPcmFile>()) {}

Convert_MPEG4ToMJPEG::~Convert_MPEG4ToMJPEG() = default;

int Convert_MPEG4ToMJPEG::ConvertVideoAndAudio(const std::int64_t* startTime,
                                               const std::int64_t* endTime, const char* sdpPath,
                                               const char* recordPath, const char* videoOutPath,
                                               const char* audioOutPath) {
  return Convert(true, startTime, endTime, sdpPath, recordPath, videoOutPath, audioOutPath);
}

int Convert_MPEG4ToMJPEG::ConvertVideo(const std::int64_t* startTime, const std::int64_t* endTime,
                                       const char* sdpPath, const char* recordPath,
                                       const char* videoOutPath, const char* audioOutPath,
                                       double /*unused*/) {
  return Convert(false, startTime, endTime, sdpPath, recordPath, videoOutPath, audioOutPath);
}

int Convert_MPEG4ToMJPEG::Convert(bool allFrames, const std::int64_t* startTime,
                                  const std::int64_t* endTime, const char* sdpPath,
                                  const char* recordPath, const char* videoOutPath,
                                  const char* audioOutPath) {
  if (!startTime || !endTime || !sdpPath || !recordPath || !videoOutPath) return 0;
  try {
    args_.startTime = startTime;
    args_.endTime = endTime;
    args_.sdpPath = AnsiPathToNative(sdpPath);
    args_.recordPath = AnsiPathToNative(recordPath);
    args_.videoOutPath = AnsiPathToNative(videoOutPath);
    args_.audioOutPath = AnsiPathToNative(audioOutPath);
    args_.withAudio = allFrames && audioOutPath;
    return Run(allFrames);
  } catch (...) {  // nothing may leave the module; Run has removed its outputs
    videoDecoder_.Close();
    return 0;
  }
}

int Convert_MPEG4ToMJPEG::Run(bool allFrames) {
  const auto text = ReadSdpFile(args_.sdpPath);
  if (!text) return 0;
  description_ = CSdpDescription::Parse(*text);
  stream_ = TakeStreamParameters(description_);
  if (stream_.sizeRefused) return 0;
  videoDecoder_.Close();
  if (stream_.video) videoDecoder_.Init(stream_.width, stream_.height, stream_.videoConfig);
  audioDecoder_.Close();
  if (stream_.audio == EAudioKind::Aac && stream_.aacConfig) audioDecoder_.Init(*stream_.aacConfig);

  const std::string record = args_.recordPath;
  CPacketReader reader([record](std::int64_t) { return std::vector<std::string>{record}; },
                       std::span<std::uint8_t>(packetBuffer_.data(), kPacketBufferSize));
  if (!reader.Open(*args_.startTime)) return 0;
  std::optional<CPacket> packet = reader.Next(EPacketFilter::IntraVideoOnly);
  if (!packet) return 0;

  CMotionJpegFile video;
  if (!video.Create(args_.videoOutPath)) return 0;
  CPcmFile* pcm = nullptr;
  if (args_.withAudio) {
    if (!pcm_->Create(args_.audioOutPath)) {
      video.Remove();
      return 0;
    }
    pcm = pcm_.get();
  }
  // Whatever ends the conversion early (a failed write, an exception) leaves no output
  // behind: the record store takes an existing output for a finished conversion.
  struct CRemoveUnlessKept {
    CMotionJpegFile& video;
    CPcmFile* pcm;
    bool keep = false;
    ~CRemoveUnlessKept() {
      if (keep) return;
      video.Remove();
      if (pcm) pcm->Remove();
    }
  } guard{video, pcm};

  const EPacketFilter filter = allFrames ? EPacketFilter::AnyType : EPacketFilter::IntraVideoOnly;
  bool failed = false, full = false, decoderOk = true;
  auto takePictures = [&] {
    while (!failed && !full && videoDecoder_.ReceivePicture()) {
      const EPictureResult r = WritePicture(video);
      failed = r == EPictureResult::WriteFailed;
      full = r == EPictureResult::Full;
    }
  };
  for (; packet && !failed && !full; packet = reader.Next(filter)) {
    if (packet->IsVideo()) {
      std::memset(packetBuffer_.data() + packet->size, 0, Mpeg4_video_decoder::kInputPadding);
      if (!videoDecoder_.Send(packetBuffer_.data(), packet->size)) {
        decoderOk = false;
        break;
      }
      takePictures();
    } else if (packet->IsAudio() && pcm && stream_.audio == EAudioKind::Pcmu &&
               CPcmFile::Fits(packet->size)) {
      failed = !pcm->AppendMuLaw(packetBuffer_.data(), packet->size);
    }
  }
  if (decoderOk && !failed && !full) {
    videoDecoder_.Flush();
    takePictures();
  }
  videoDecoder_.Close();
  if (failed) return 0;
  if (!video.Finish() || (pcm && !pcm->Close())) return 0;
  guard.keep = true;
  return 1;
}

Convert_MPEG4ToMJPEG::EPictureResult Convert_MPEG4ToMJPEG::WritePicture(CMotionJpegFile& out) {
  const AVFrame& picture = *videoDecoder_.Picture();
  if (picture.width <= 0 || picture.height <= 0 || static_cast<unsigned>(picture.width) > kMaxPictureSide ||
      static_cast<unsigned>(picture.height) > kMaxPictureSide || bgrConverter_.ConvertRows(picture, bgr_) != 0)
    return EPictureResult::Skipped;
  const auto width = static_cast<unsigned>(picture.width);
  const auto height = static_cast<unsigned>(picture.height);
  const std::uint32_t limit = JpegBufferSize(width, height);
  if (limit == 0) return EPictureResult::Skipped;
  if (jpeg_.size() < limit) jpeg_.resize(limit);
  const std::uint32_t size = EncodeDibToJpeg(bgr_.data(), width, height, 24, jpeg_.data(), limit);
  if (size == 0) return EPictureResult::Skipped;
  if (!out.HasRoomFor(size)) return EPictureResult::Full;
  return out.AppendFrame(jpeg_.data(), size) ? EPictureResult::Written : EPictureResult::WriteFailed;
}

}  // namespace Mpeg4ToMjpeg
