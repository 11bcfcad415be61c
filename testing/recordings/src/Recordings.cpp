/*
 * Turns ffmpeg output into stored frames, writes them through the record writer's COM interface
 * and sets up the library folder that goes with them. The H.264, motion-JPEG and ADTS makers
 * follow one pattern: ffmpeg writes a file into the caller's folder, the file is read and removed,
 * the bytes are cut at the format's own markers, and a wrong number of frames throws. File names
 * in that folder are fixed, so two calls must not use the same folder at the same time.
 * CRecording::Of joins a clip to its configuration block, and WriteRecording passes the result to
 * the writer in a set order. WriteRecording reports a writer failure as an HRESULT, while the
 * makers throw.
 */
#include "recordings/Recordings.h"
#include "testprograms/Programs.h"

#include "media/base64.h"
#include "platform/com.h"
#include "platform/text.h"
#include "recordfixture/PacketView.h"
#include "recordstore/KesWriteRecordFile.h"

#include <turbojpeg.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace recordings {

namespace fs = std::filesystem;

namespace {

// The command goes through the shell, which MakeJpegClip relies on for its redirection, so paths
// in the arguments must come quoted. -nostdin stops ffmpeg from reading the test's input, and -y
// lets it replace a leftover output file without asking. Any status other than zero throws with
// the whole command in the message.
void RunFfmpeg(const std::string& arguments) {
  const std::string command = testprograms::RequireProgram("ffmpeg") + " -nostdin -v error -y " + arguments;
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// MakeH264Clip passes its lavfi graph through here too. The quotes keep a graph with spaces or
// semicolons together as one shell argument.
std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Widens char by char, which is right for ASCII only. The callers pass Base64, hexadecimal and
// decimal text.
std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// A half-open range of offsets into the stream. The start code lies outside it, so whoever copies
// a unit has to put one back.
struct CNal {
  std::size_t begin = 0;  // first byte after the start code
  std::size_t end = 0;
  // The low five bits of the unit's first byte, or 0 when a start code is the last thing in the
  // stream.
  int type = 0;
};

// The NAL units of an Annex-B stream.
std::vector<CNal> SplitNals(const Bytes& s) {
  // A unit's end is known only when the next start code turns up, so each match first closes the
  // unit before it and then opens its own.
  std::vector<CNal> nals;
  std::size_t i = 0;
  while (i + 3 <= s.size()) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      if (!nals.empty()) {
        // For 00 00 00 01 the match is at the second zero, and the first one still looks like part
        // of the unit before. A NAL unit may not end in a zero byte, so trimming takes no data
        // from it.
        std::size_t end = i;
        while (end > nals.back().begin && s[end - 1] == 0) --end;  // a 4-byte start code's zero
        nals.back().end = end;
      }
      CNal nal;
      nal.begin = i + 3;
      nal.type = nal.begin < s.size() ? (s[nal.begin] & 0x1F) : 0;
      nals.push_back(nal);
      i += 3;
    } else {
      ++i;
    }
  }
  // No start code follows the last unit, so it runs to the end of the stream.
  if (!nals.empty()) nals.back().end = s.size();
  return nals;
}

// inputFormat is both ffmpeg's name for the input format and the file extension. The output has no
// headers or row padding, so picture i starts at i x width x height x 3, as CVideoClip::Picture
// expects.
Bytes DecodeToBgr(const fs::path& folder, const std::string& inputFormat, const Bytes& stream) {
  const auto in = folder / ("reference." + inputFormat), out = folder / "reference.bgr";
  WriteFile(in, stream);
  RunFfmpeg("-f " + inputFormat + " -i " + Quoted(in) + " -f rawvideo -pix_fmt bgr24 " + Quoted(out));
  Bytes bgr = ReadFile(out);
  fs::remove(in);
  fs::remove(out);
  return bgr;
}

std::string Hex(const Bytes& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string text;
  for (std::uint8_t b : bytes) {
    // High half first and always two digits, so 0x0F becomes "0F" and the text can be split back
    // into bytes.
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

}  // namespace

Bytes ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path.string());
  // istreambuf_iterator hands over every byte, including those that formatted reading would skip
  // as whitespace.
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

Bytes Join(const std::vector<Bytes>& frames) {
  Bytes all;
  for (const Bytes& f : frames) all.insert(all.end(), f.begin(), f.end());
  return all;
}

CVideoClip MakeH264Clip(const fs::path& folder, int frames, int gop, int width, int height,
                        bool reference, const std::string& extra, int rate, const std::string& source) {
  // With a source given, rate is not used: the graph sets its own.
  const auto path = folder / "clip.h264";
  const std::string input = source.empty() ? "testsrc2=size=" + std::to_string(width) + "x" +
                                                 std::to_string(height) + ":rate=" + std::to_string(rate)
                                           : source;
  // Equal -g and -keyint_min with scene-cut detection off fix the key frames: a gop of 10 gives
  // pictures 0, 10, 20 and so on. Without B frames the coding order is the display order, so
  // stored frame i matches picture i of the reference. aud=1 puts a delimiter before each picture,
  // which the loop below cuts at; if extra turned it off, all slices would end up in one frame.
  RunFfmpeg("-f lavfi -i " + Quoted(input) + " -frames:v " + std::to_string(frames) +
            " -pix_fmt yuv420p -c:v libx264 -preset veryfast -bf 0 -g " + std::to_string(gop) +
            " -keyint_min " + std::to_string(gop) + " -sc_threshold 0 -x264-params aud=1 " + extra +
            " -f h264 " + Quoted(path));
  CVideoClip clip;
  clip.width = width;
  clip.height = height;
  clip.stream = ReadFile(path);
  fs::remove(path);
  Bytes sps, pps;
  Bytes current;
  bool currentKey = false;
  // Closes the picture collected so far. The first delimiter comes before any slice, and the empty
  // check keeps it from storing an empty frame. The key flag is reset here, or each picture after
  // a key frame would count as one too.
  const auto flush = [&] {
    if (current.empty()) return;
    clip.frames.push_back(std::move(current));
    clip.key.push_back(currentKey);
    current.clear();
    currentKey = false;
  };
  for (const CNal& nal : SplitNals(clip.stream)) {
    const auto first = clip.stream.begin() + std::ptrdiff_t(nal.begin);
    const auto last = clip.stream.begin() + std::ptrdiff_t(nal.end);
    switch (nal.type) {
      case 9: flush(); break;  // access unit delimiter: a new picture
      // The first set of each kind is kept; repeats before later key frames are dropped.
      case 7: if (sps.empty()) sps.assign(first, last); break;
      case 8: if (pps.empty()) pps.assign(first, last); break;
      case 1:
      case 5:
        // SplitNals cut the start code off, so it is put back. A picture coded in several slices
        // gets them all in one frame, and one IDR slice (type 5) is enough to mark it as a key
        // frame.
        current.insert(current.end(), {0, 0, 1});
        current.insert(current.end(), first, last);
        currentKey = currentKey || nal.type == 5;
        break;
      default: break;  // SEI and the rest stay out
    }
  }
  // No delimiter follows the last picture, so it has to be stored here.
  flush();
  if (int(clip.frames.size()) != frames || sps.empty() || pps.empty())
    throw std::runtime_error("unexpected H.264 clip from ffmpeg");
  // SPS, comma, PPS, each in Base64 without a start code: the form sprop-parameter-sets has in
  // SDP.
  const std::string sprop = Base64Encode(sps.data(), sps.size()) + "," + Base64Encode(pps.data(), pps.size());
  clip.decode = {{u"DecodeParam.sprop-parameter-sets", U16(sprop)}};
  // The reference comes from the whole stream, not from the stored frames, which lack the
  // parameter sets a decoder needs.
  if (reference) clip.reference = DecodeToBgr(folder, "h264", clip.stream);
  return clip;
}

CVideoClip MakeJpegClip(const fs::path& folder, int frames, int width, int height, int rate) {
  const auto path = folder / "clip.mjpeg";
  RunFfmpeg("-f lavfi -i testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
            ":rate=" + std::to_string(rate) + " -frames:v " + std::to_string(frames) +
            " -c:v mjpeg -q:v 3 -f image2pipe - > " + Quoted(path));
  CVideoClip clip;
  clip.width = width;
  clip.height = height;
  clip.stream = ReadFile(path);
  fs::remove(path);
  // Pictures follow one another: each runs from its SOI to the EOI before the next SOI (inside
  // the entropy-coded data every 0xFF is stuffed, so FF D9 is always a marker).
  const Bytes& s = clip.stream;
  std::size_t begin = 0;
  // Starts behind the first SOI, which the check after the loop verifies.
  for (std::size_t i = 2; i + 1 < s.size(); ++i) {
    if (s[i] != 0xFF || s[i + 1] != 0xD9) continue;
    const std::size_t end = i + 2;
    // An EOI ends a picture only at the end of the stream or directly before an SOI; any other is
    // passed over.
    if (end != s.size() && (end + 1 >= s.size() || s[end] != 0xFF || s[end + 1] != 0xD8)) continue;
    clip.frames.emplace_back(s.begin() + std::ptrdiff_t(begin), s.begin() + std::ptrdiff_t(end));
    clip.key.push_back(true);
    begin = end;
    // With an EOI at 100, end is 102 and i becomes 103; the loop's own step then goes to 104, just
    // past the next SOI.
    i = end + 1;
  }
  // begin short of the stream's end means that bytes were left over after the last complete
  // picture.
  if (int(clip.frames.size()) != frames || begin != s.size() || s.size() < 4 || s[0] != 0xFF || s[1] != 0xD8)
    throw std::runtime_error("unexpected motion-JPEG clip from ffmpeg");
  return clip;
}

CVideoClip MakeMpeg4Clip(const fs::path& folder, int frames, int gop, int width, int height,
                         const std::string& filters) {
  CVideoClip clip;
  clip.width = width;
  clip.height = height;
  clip.stream = recordfixture::MakeMpeg4Stream(folder, frames, gop, width, height, filters);
  const recordfixture::CMpeg4Pieces pieces = recordfixture::SplitMpeg4Stream(clip.stream);
  for (const auto& frame : pieces.frames) {
    clip.frames.push_back(frame.bytes);
    // Kind 1 is an I-VOP, which can be decoded without earlier pictures.
    clip.key.push_back(frame.kind == 1);
  }
  if (int(clip.frames.size()) != frames) throw std::runtime_error("unexpected MPEG-4 clip from ffmpeg");
  clip.decode = {
      {u"DecodeParam.sequence_header",
       U16(Base64Encode(pieces.firstConfig.data(), pieces.firstConfig.size()))},
      {u"DecodeParam.gov_header",
       U16(Base64Encode(pieces.secondConfig.data(), pieces.secondConfig.size()))},
      {u"DecodeParam.config", U16(Hex(pieces.firstConfig))},
  };
  // "m4v" is ffmpeg's name for a raw MPEG-4 video stream.
  clip.reference = DecodeToBgr(folder, "m4v", clip.stream);
  return clip;
}

std::vector<Bytes> MakeAdtsFrames(const fs::path& folder, int frames, int rate, int channels) {
  const auto path = folder / "tone.aac";
  // An AAC-LC frame covers 1024 samples per channel. Four frames more than needed are asked for,
  // so that rounding of the duration cannot leave too few: 10 frames at 44100 Hz ask for 14 x 1024
  // / 44100, about 0.325 s.
  const double seconds = (frames + 4) * 1024.0 / rate;
  RunFfmpeg("-f lavfi -i sine=frequency=440:sample_rate=" + std::to_string(rate) + " -t " +
            std::to_string(seconds) + " -ac " + std::to_string(channels) +
            " -c:a aac -b:a 64k -f adts " + Quoted(path));
  const Bytes all = ReadFile(path);
  fs::remove(path);
  std::vector<Bytes> out;
  std::size_t at = 0;
  // Seven bytes are the shortest ADTS header, so the fields read below are inside the data. The
  // loop stops at the number asked for and leaves the spare frames out.
  while (at + 7 <= all.size() && int(out.size()) < frames) {
    // The sync word is twelve one bits: the whole first byte and the upper half of the second.
    if (all[at] != 0xFF || (all[at + 1] & 0xF0) != 0xF0) throw std::runtime_error("bad ADTS stream");
    // The length has 13 bits spread over three bytes: two from byte 3, eight from byte 4 and three
    // from byte 5. With 0x80, 0x2E, 0x7F there it is 0 + 46 x 8 + 3 = 371, header included.
    const std::size_t length = (std::size_t(all[at + 3] & 0x03) << 11) | (std::size_t(all[at + 4]) << 3) |
                               (all[at + 5] >> 5);
    // A length of 0 would keep the loop in place for ever, and one beyond the data would read past
    // its end.
    if (length < 7 || at + length > all.size()) throw std::runtime_error("bad ADTS frame");
    out.emplace_back(all.begin() + std::ptrdiff_t(at), all.begin() + std::ptrdiff_t(at + length));
    at += length;
  }
  if (int(out.size()) != frames) throw std::runtime_error("too few ADTS frames");
  return out;
}

Bytes DecodeAdts(const fs::path& folder, const std::vector<Bytes>& frames) {
  const auto in = folder / "decode.aac", out = folder / "decode.pcm";
  // The frames are decoded as one stream, because AAC overlaps each frame with the one before it.
  WriteFile(in, Join(frames));
  RunFfmpeg("-f aac -i " + Quoted(in) + " -f s16le -acodec pcm_s16le " + Quoted(out));
  Bytes pcm = ReadFile(out);
  fs::remove(in);
  fs::remove(out);
  return pcm;
}

std::vector<Bytes> MakeMuLawFrames(const fs::path& folder, int frames, std::size_t frameBytes) {
  // The sound is made in one piece and then sliced, so it runs on across the frame borders. G.711
  // has one byte per sample, so frameBytes is also the number of samples in a frame.
  const Bytes all = recordfixture::MakeMuLaw(folder, std::size_t(frames) * frameBytes);
  std::vector<Bytes> out;
  for (int k = 0; k < frames; ++k) {
    const auto from = all.begin() + std::ptrdiff_t(std::size_t(k) * frameBytes);
    out.emplace_back(from, from + std::ptrdiff_t(frameBytes));
  }
  return out;
}

CRecording CRecording::Of(const CVideoClip& clip, const std::u16string& format, std::uint32_t modelId,
                          int version) {
  CRecording r;
  r.version = version;
  r.codec = format == u"H264" ? 3 : format == u"Mpeg4" ? 2 : 1;  // else motion-JPEG
  r.info.type = u"EVNT";
  r.info.maker = u"Kestra Test";
  r.info.model = u"Decode fixture";
  r.info.cameraName = u"\u30AB\u30E1\u30E9 1";
  r.info.fromTime = u"20240101120000";
  r.info.toTime = u"20240101120059";
  r.info.width = std::uint32_t(clip.width);
  r.info.height = std::uint32_t(clip.height);
  r.info.modelId = modelId;
  // These four pairs come first and the decoder's own follow. A 320 by 240 clip gives the
  // Resolution "320*240".
  recordfixture::ConfigPairs pairs = {
      {u"Format", format},
      {u"Transport", u"RTP"},
      {u"Resolution", U16(std::to_string(clip.width) + "*" + std::to_string(clip.height))},
      {u"Fps", u"25"},
  };
  pairs.insert(pairs.end(), clip.decode.begin(), clip.decode.end());
  r.options.push_back({'O', 'P', 'T', '1'});  // an opaque record before the configuration
  r.options.push_back(recordfixture::ConfigBlock(pairs));
  // Only the video is filled in. audio and videoTimes stay empty until the caller sets them.
  r.video = clip.frames;
  return r;
}

long WriteRecording(const fs::path& path, const CRecording& r) {
  platform::CComPtr<IKesWriteRecordFileEx> writer;
  HRESULT hr = platform::CreateInstance(CLSID_KesWriteRecordFile, writer);
  if (FAILED(hr)) return hr;
  // The layout is chosen before the file is opened. Any version other than 340 leaves the writer
  // at its default.
  if (r.version == 340 && FAILED(hr = writer->setFileVer340())) return hr;
  platform::CBstr file(platform::Utf8ToWide(path.string()));
  if (FAILED(hr = writer->openRecordFile(file, static_cast<KES_RECORD_FILE_CODEC_TYPE>(r.codec))))
    return hr;
  const platform::CBstr type(r.info.type), maker(r.info.maker), model(r.info.model),
      camera(r.info.cameraName), from(r.info.fromTime), to(r.info.toTime);
  if (FAILED(hr = writer->setBasicInfo(type, maker, model, camera, from, to, r.info.width,
                                       r.info.height, r.info.modelId)))
    return hr;
  for (const Bytes& option : r.options) {
    // The copy gives the writer a mutable buffer while the recording stays const, so one recording
    // can be written more than once.
    Bytes copy = option;
    if (FAILED(hr = writer->appendOptionInfo(copy.data(), ULONG(copy.size())))) return hr;
  }
  for (std::size_t i = 0; i < r.video.size(); ++i) {
    Bytes copy = r.video[i];
    if (r.videoTimes.empty()) {
      hr = writer->appendFrame(copy.data(), ULONG(copy.size()), KES_RECORD_FILE_FRAME_TYPE_VIDEO);
    } else {
      // videoTimes is either empty or has a text for each frame; at() throws std::out_of_range
      // when it is too short.
      const platform::CBstr time(r.videoTimes.at(i));
      hr = writer->appendFrameWithTime(copy.data(), ULONG(copy.size()), KES_RECORD_FILE_FRAME_TYPE_VIDEO, time);
    }
    if (FAILED(hr)) return hr;
  }
  for (const Bytes& frame : r.audio) {
    Bytes copy = frame;
    if (FAILED(hr = writer->appendFrame(copy.data(), ULONG(copy.size()), KES_RECORD_FILE_FRAME_TYPE_AUDIO)))
      return hr;
  }
  // The result of closing counts as well: S_OK from the appends alone does not mean that the file
  // is complete.
  return writer->closeRecordFile();
}

// Values go in as they stand, so names, formats and parameters must be plain text without quotes,
// ampersands or angle brackets.
std::string CModelFile::Xml() const {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Model>\n"
                    "  <InfoVersion value=\"1.2\"/>\n"
                    "  <Camera_Maker value=\"Kestra Test\"/>\n"
                    "  <Camera_Model value=\"" + name + "\"/>\n"
                    "  <Camera_ModelID value=\"" + std::to_string(modelId) + "\"/>\n"
                    "  <Motion_Format cameravalue=\"" + motionFormat + "\"/>\n"
                    "  <DLL_MotionVisualizer value=\"" + visualizer + "\"/>\n";
  // Without a wavelizer the audio elements are left out altogether, and audioFormat has no effect.
  // The kNoWavelizer model is made this way.
  if (!wavelizer.empty()) {
    xml += "  <Audio_Format value=\"" + audioFormat + "\"/>\n"
           "  <Audio_Transport value=\"RTP\"/>\n"
           "  <DLL_AudioWavelizer value=\"" + wavelizer + "\">\n";
    for (const auto& [key, value] : wavelizerParameters)
      xml += "    <param name=\"" + key + "\" value=\"" + value + "\"/>\n";
    xml += "  </DLL_AudioWavelizer>\n";
  }
  return xml + "</Model>\n";
}

CCoreLibraryFolder::CCoreLibraryFolder(const fs::path& folder, const std::vector<std::string>& modules,
                                       const std::vector<CModelFile>& models)
    : m_path(folder) {
  const fs::path out(KESTRA_OUT_DIR);
  // Whatever the folder held is deleted first, so it must be one that belongs to the test alone.
  // Models left from an earlier run would otherwise be offered along with the new ones.
  fs::remove_all(m_path);
  fs::create_directories(m_path / "model");
  auto place = [&](const fs::path& from) {
    const fs::path to = m_path / from.filename();
    std::error_code ec;
    // A hard link avoids copying the module; where none can be made, as across file systems, the
    // file is copied. A linked module shares its content with the build tree, so it must not be
    // changed in place.
    fs::create_hard_link(from, to, ec);
    if (ec) fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  };
  place(out / "KestraLib" / "ModelCatalog.so");
  for (const std::string& module : modules) {
    // A module found in KestraLib wins over one of the same name in testmodules.
    const fs::path product = out / "KestraLib" / (module + ".so");
    place(fs::exists(product) ? product : out / "testmodules" / (module + ".so"));
  }
  for (const CModelFile& model : models) {
    // The stream is a temporary, so the file is flushed and closed by the end of the statement,
    // before the catalogue is registered.
    std::ofstream(m_path / "model" / (model.name + ".xml"), std::ios::binary) << model.Xml();
  }
  // Registration comes last, when the modules and model files are in place.
  const HRESULT hr = platform::ComRegisterModule(m_path / "ModelCatalog.so");
  if (FAILED(hr)) throw std::runtime_error("cannot register the model catalogue copy");
}

namespace models {

KestraTest::CProbe& NoPcmProbe() {
  // Built on first use and kept until the process ends, so the address that All() writes into a
  // model file stays valid.
  static KestraTest::CProbe probe;
  return probe;
}

// Values follow the member order of CModelFile. The AAC wave numbers depend on one another: 2
// channels of 16 bits give a block of 4 bytes, and 44100 x 4 = 176400 bytes per second. The
// probe's address goes in as decimal text, so the kNoPcm model works only inside the process that
// wrote it.
std::vector<CModelFile> All() {
  return {
      {"DecodeH264G711", kH264G711, "H264", "DecodeH264", "G711", "SoundG711", {}},
      {"DecodeH264Aac", kH264Aac, "H264", "DecodeH264", "AAC", "SoundAac",
       {{"ADTSHeaders", "true"}, {"WaveChannels", "2"}, {"WaveSamplesPerSec", "44100"},
        {"WaveBlockAlign", "4"}, {"WaveAvgBytesPerSec", "176400"}}},
      {"DecodeMpeg4G711", kMpeg4G711, "Mpeg4", "DecodeMpeg4PanasonicBB", "G711", "SoundG711", {}},
      {"DecodeTestPlain", kTestPlain, "TEST", "TestMotionVisualizer", "PCM8", "TestAudioWavelizer", {}},
      {"DecodeTestEx", kTestEx, "TEST", "TestMotionVisualizerEx", "PCM8", "TestAudioWavelizer", {}},
      {"DecodeNoWavelizer", kNoWavelizer, "H264", "DecodeH264", "", "", {}},
      {"DecodeNoPcm", kNoPcm, "TEST", "TestMotionVisualizer", "PCM8", "TestAudioWavelizer",
       {{"NoPcm", "1"}, {"Probe", std::to_string(reinterpret_cast<std::uintptr_t>(&NoPcmProbe()))}}},
  };
}

// Names each visualizer and wavelizer used in All(); a new model with another module needs its
// entry here as well. The folder's constructor adds ".so".
std::vector<std::string> Modules() {
  return {"DecodeH264", "DecodeMpeg4PanasonicBB", "SoundG711", "SoundAac",
          "TestMotionVisualizer", "TestMotionVisualizerEx", "TestAudioWavelizer"};
}

}  // namespace models

bool DecodeJpeg(const Bytes& jpeg, CBgrPicture& out) {
  tjhandle handle = tjInitDecompress();
  if (!handle) return false;
  int width = 0, height = 0, subsampling = 0, colours = 0;
  bool ok = tjDecompressHeader3(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &width,
                                &height, &subsampling, &colours) == 0;
  if (ok) {
    // Size and buffer are set before the picture is decoded, so out may already be changed when
    // the result is false. Callers must check the result first.
    out.width = width;
    out.height = height;
    out.bgr.assign(std::size_t(width) * std::size_t(height) * 3, 0);
    // A pitch of 0 means rows without padding, width x 3 bytes each, and without the bottom-up
    // flag the top row comes first. This is the layout ffmpeg's bgr24 output has, so the two can
    // be compared byte by byte.
    ok = tjDecompress2(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), out.bgr.data(),
                       width, 0, height, TJPF_BGR, TJFLAG_ACCURATEDCT) == 0;
  }
  // Reached after success and failure alike, so the handle is released either way.
  tjDestroy(handle);
  return ok;
}

double Psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t count) {
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double d = double(a[i]) - double(b[i]);
    sum += d * d;
  }
  // Equal ranges, or a count of 0, would divide by zero below, so they get a fixed high value.
  if (sum == 0) return 99.0;
  // The same as 255² over the mean squared error. If every byte is off by 1, sum equals count and
  // the result is about 48.1 dB.
  return 10.0 * std::log10(255.0 * 255.0 * double(count) / sum);
}

}  // namespace recordings
