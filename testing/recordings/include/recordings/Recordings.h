// Decode fixtures: H.264, MPEG-4 Part 2 and AAC data made by ffmpeg at test time (with
// ffmpeg's own decode of it as the reference), record files written through the record
// store's writer class from that data, and a private core-library folder with copies of the
// model information server and the decoder modules and model files that choose them.
#pragma once

#include "recordfixture/RecordFileFixture.h"
#include "testhost/Probe.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace recordings {

using Bytes = std::vector<std::uint8_t>;

// A video clip as a camera delivers it: one stored frame per picture.
struct CVideoClip {
  int width = 0, height = 0;
  std::vector<Bytes> frames;
  std::vector<bool> key;                 // frames that start a group
  recordfixture::ConfigPairs decode;     // the configuration-block pairs its decoder needs
  Bytes stream;                          // the elementary stream ffmpeg made
  Bytes reference;                       // ffmpeg's decode: BGR24, packed rows, top first
  const std::uint8_t* Picture(std::size_t i) const {
    return reference.data() + i * std::size_t(width) * std::size_t(height) * 3;
  }
};

// testsrc2 as H.264 (libx264, no B frames, a key frame every gop pictures) at rate pictures
// per second, the rate its burned-in clock counts in. Each stored frame is an access unit
// without parameter sets, SEI or delimiter, with 3-byte start codes; the parameter sets go to
// "DecodeParam.sprop-parameter-sets". With reference, ffmpeg's decode of the stream is kept too.
//   ffmpeg -f lavfi -i testsrc2=size=WxH:rate=R -frames:v N -c:v libx264 -bf 0 -g GOP
//          -x264-params aud=1 -f h264 clip.h264
// source: a lavfi graph in place of testsrc2 (one that gives width x height at the rate).
CVideoClip MakeH264Clip(const std::filesystem::path& folder, int frames, int gop, int width,
                        int height, bool reference = true, const std::string& extra = "",
                        int rate = 25, const std::string& source = "");

// testsrc2 as motion-JPEG: one complete JPEG picture per stored frame (key frames all).
//   ffmpeg -f lavfi -i testsrc2=size=WxH:rate=R -frames:v N -c:v mjpeg -q:v 3 -f image2pipe -
CVideoClip MakeJpegClip(const std::filesystem::path& folder, int frames, int width, int height,
                        int rate = 25);

// testsrc2 as MPEG-4 Part 2 (ffmpeg's mpeg4, no B frames): one VOP per stored frame; the
// headers before the first GOV as "DecodeParam.sequence_header" and the GOV header as
// "DecodeParam.gov_header" (Base64), also as "DecodeParam.config" (hexadecimal).
// filters: an ffmpeg filter chain applied to testsrc2 first ("gblur=sigma=2": a soft lens).
CVideoClip MakeMpeg4Clip(const std::filesystem::path& folder, int frames, int gop, int width,
                         int height, const std::string& filters = "");

// AAC-LC in ADTS frames of a 440 Hz sine (ffmpeg's aac encoder), and ffmpeg's decode of the
// same frames to signed 16-bit little-endian PCM.
std::vector<Bytes> MakeAdtsFrames(const std::filesystem::path& folder, int frames, int rate,
                                  int channels);
Bytes DecodeAdts(const std::filesystem::path& folder, const std::vector<Bytes>& frames);

// G.711 mu-law cut into frames of frameBytes.
std::vector<Bytes> MakeMuLawFrames(const std::filesystem::path& folder, int frames,
                                   std::size_t frameBytes);
Bytes Join(const std::vector<Bytes>& frames);

// A record file written through KesWriteRecordFile (the RecordStore module must be
// registered): basic information, option records, then every video frame and every audio
// frame.
struct CRecording {
  int version = 340;  // 224 or 340
  int codec = 3;      // KES_RECORD_FILE_CODEC_TYPE: 1 JPEG, 2 MPEG-4, 3 H.264
  recordfixture::BasicInfo info;
  std::vector<Bytes> options;
  std::vector<Bytes> video;
  std::vector<Bytes> audio;
  // When given, one 17-digit time text per video frame, written with appendFrameWithTime.
  std::vector<std::u16string> videoTimes;
  // The clip's frames and its configuration block (Format, Transport, Resolution, Fps and the
  // decoder's pairs), for model modelId. The codec follows the format ("H264", "Mpeg4").
  static CRecording Of(const CVideoClip& clip, const std::u16string& format, std::uint32_t modelId,
                       int version);
};
// An HRESULT of the writer; S_OK when the whole file was written.
long WriteRecording(const std::filesystem::path& path, const CRecording& recording);

// A model file: the model id, the motion format the model accepts, its motion visualizer and,
// when given, its audio format and wavelizer (with parameters as name=value pairs).
struct CModelFile {
  std::string name;
  std::uint32_t modelId = 0;
  std::string motionFormat;
  std::string visualizer;
  std::string audioFormat;
  std::string wavelizer;
  std::vector<std::pair<std::string, std::string>> wavelizerParameters;
  std::string Xml() const;
};

// A core-library folder of its own (under the test's home): copies of ModelCatalog.so and the
// named modules of the run-time tree (KestraLib/ or testmodules/), a "model" folder with the
// model files, and the copy of ModelCatalog.so registered in the test's class registry.
class CCoreLibraryFolder {
 public:
  CCoreLibraryFolder(const std::filesystem::path& folder, const std::vector<std::string>& modules,
                     const std::vector<CModelFile>& models);
  const std::filesystem::path& Path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

// The usual fixture models: H.264 (DecodeH264) with G.711 (SoundG711), H.264 with AAC
// (SoundAac, ADTS frames, 44.1 kHz stereo out), MPEG-4 (DecodeMpeg4PanasonicBB) with G.711, and the test visualizers.
namespace models {
inline constexpr std::uint32_t kH264G711 = 0x7D0E0001;
inline constexpr std::uint32_t kH264Aac = 0x7D0E0002;
inline constexpr std::uint32_t kMpeg4G711 = 0x7D0E0003;
inline constexpr std::uint32_t kTestPlain = 0x7D0E0004;  // TestMotionVisualizer, TestAudioWavelizer
inline constexpr std::uint32_t kTestEx = 0x7D0E0005;     // TestMotionVisualizerEx
inline constexpr std::uint32_t kNoWavelizer = 0x7D0E0006;  // DecodeH264 only
inline constexpr std::uint32_t kNoPcm = 0x7D0E0007;  // TestMotionVisualizer, a wavelizer giving no PCM
// The probe of kNoPcm's wavelizer (this process's one).
KestraTest::CProbe& NoPcmProbe();
std::vector<CModelFile> All();
std::vector<std::string> Modules();
}  // namespace models

// Pictures: a decoded JPEG (BGR24, packed rows, top first) and PSNR of two byte ranges.
struct CBgrPicture {
  int width = 0, height = 0;
  Bytes bgr;
};
bool DecodeJpeg(const Bytes& jpeg, CBgrPicture& out);
double Psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t count);

Bytes ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const Bytes& bytes);

}  // namespace recordings
