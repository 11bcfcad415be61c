/*
 * Decodes an MPEG-4 recording and re-encodes its pictures as frames of a motion-JPEG file, with
 * mu-law audio going to a PCM file on request. Both public methods lead to Convert, which checks
 * and stores the arguments and keeps exceptions inside, and then to Run, which reads the side
 * file, opens decoders and reader, creates the outputs and drives the packet loop. WritePicture
 * handles one decoded picture. The packet, BGR and JPEG buffers are members reused from call to
 * call, so one object cannot run two conversions at once.
 */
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

// The extra bytes lie beyond the span given to the reader, so even a packet that fills
// kPacketBufferSize leaves room for the zeros Run writes after it.
Convert_MPEG4ToMJPEG::Convert_MPEG4ToMJPEG()
    : m_packetBuffer(kPacketBufferSize + Mpeg4_video_decoder::kInputPadding),
      m_pcm(std::make_unique<CPcmFile>()) {}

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
    m_args.startTime = startTime;
    m_args.endTime = endTime;
    m_args.sdpPath = AnsiPathToNative(sdpPath);
    m_args.recordPath = AnsiPathToNative(recordPath);
    m_args.videoOutPath = AnsiPathToNative(videoOutPath);
    m_args.audioOutPath = AnsiPathToNative(audioOutPath);
    // Decided by the pointer, since a null path and an empty one both end up as an empty string in
    // m_args.
    m_args.withAudio = allFrames && audioOutPath;
    return Run(allFrames);
  } catch (...) {  // nothing may leave the module; Run has removed its outputs
    m_videoDecoder.Close();
    return 0;
  }
}

int Convert_MPEG4ToMJPEG::Run(bool allFrames) {
  const auto text = ReadSdpFile(m_args.sdpPath);
  if (!text) return 0;
  m_description = CSdpDescription::Parse(*text);
  m_stream = TakeStreamParameters(m_description);
  if (m_stream.sizeRefused) return 0;
  m_videoDecoder.Close();
  if (m_stream.video) m_videoDecoder.Init(m_stream.width, m_stream.height, m_stream.videoConfig);
  m_audioDecoder.Close();
  if (m_stream.audio == EAudioKind::Aac && m_stream.aacConfig) m_audioDecoder.Init(*m_stream.aacConfig);

  const std::string record = m_args.recordPath;
  CPacketReader reader([record](std::int64_t) { return std::vector<std::string>{record}; },
                       std::span<std::uint8_t>(m_packetBuffer.data(), kPacketBufferSize));
  if (!reader.Open(*m_args.startTime)) return 0;
  // The first packet used is an intra frame even when all frames are wanted; whatever precedes it,
  // audio included, is passed over. Searching before the outputs are created means that a
  // recording without one leaves no new files.
  std::optional<CPacket> packet = reader.Next(EPacketFilter::IntraVideoOnly);
  if (!packet) return 0;

  CMotionJpegFile video;
  if (!video.Create(m_args.videoOutPath)) return 0;
  CPcmFile* pcm = nullptr;
  if (m_args.withAudio) {
    if (!m_pcm->Create(m_args.audioOutPath)) {
      // The guard below does not exist yet, so the video file is removed by hand.
      video.Remove();
      return 0;
    }
    pcm = m_pcm.get();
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
  // One packet may yield no picture or several, so pictures are taken until the decoder has none
  // ready.
  auto takePictures = [&] {
    while (!failed && !full && m_videoDecoder.ReceivePicture()) {
      const EPictureResult r = WritePicture(video);
      failed = r == EPictureResult::WriteFailed;
      full = r == EPictureResult::Full;
    }
  };
  for (; packet && !failed && !full; packet = reader.Next(filter)) {
    if (packet->IsVideo()) {
      // Clears what a longer earlier packet left behind the current one.
      std::memset(m_packetBuffer.data() + packet->size, 0, Mpeg4_video_decoder::kInputPadding);
      if (!m_videoDecoder.Send(m_packetBuffer.data(), packet->size)) {
        // A refused packet ends the loop without counting as a failure: the frames written so far
        // are finished and kept, and the flush is left out.
        decoderOk = false;
        break;
      }
      takePictures();
    } else if (packet->IsAudio() && pcm && m_stream.audio == EAudioKind::Pcmu &&
               CPcmFile::Fits(packet->size)) {
      failed = !pcm->AppendMuLaw(m_packetBuffer.data(), packet->size);
    }
  }
  if (decoderOk && !failed && !full) {
    // Pictures that the decoder still holds back come out only after a flush.
    m_videoDecoder.Flush();
    takePictures();
  }
  m_videoDecoder.Close();
  // Returning with keep unset lets the guard delete the outputs. A full file is no failure and
  // goes on to be finished.
  if (failed) return 0;
  if (!video.Finish() || (pcm && !pcm->Close())) return 0;
  guard.keep = true;
  return 1;
}

Convert_MPEG4ToMJPEG::EPictureResult Convert_MPEG4ToMJPEG::WritePicture(CMotionJpegFile& out) {
  const AVFrame& picture = *m_videoDecoder.Picture();
  if (picture.width <= 0 || picture.height <= 0 || static_cast<unsigned>(picture.width) > kMaxPictureSide ||
      static_cast<unsigned>(picture.height) > kMaxPictureSide || m_bgrConverter.ConvertRows(picture, m_bgr) != 0)
    return EPictureResult::Skipped;
  const auto width = static_cast<unsigned>(picture.width);
  const auto height = static_cast<unsigned>(picture.height);
  const std::uint32_t limit = JpegBufferSize(width, height);
  if (limit == 0) return EPictureResult::Skipped;
  // The buffer only grows, so smaller pictures reuse the space of larger ones.
  if (m_jpeg.size() < limit) m_jpeg.resize(limit);
  const std::uint32_t size = EncodeDibToJpeg(m_bgr.data(), width, height, 24, m_jpeg.data(), limit);
  if (size == 0) return EPictureResult::Skipped;
  // Checked before writing, so reaching the limit leaves a file of whole frames that Run can still
  // finish.
  if (!out.HasRoomFor(size)) return EPictureResult::Full;
  return out.AppendFrame(m_jpeg.data(), size) ? EPictureResult::Written : EPictureResult::WriteFailed;
}

}  // namespace Mpeg4ToMjpeg
