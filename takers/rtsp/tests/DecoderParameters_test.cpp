// Decoder parameters of the stream: the sprop text and the AAC config of a description, and
// the MPEG-4 sequence header taken from ffmpeg's frames (told to the host once per change).
#include "rtsp/DecoderParameters.h"
#include "rtsp/RtspMulticastThread.h"

#include "test_util.h"
#include "testhost/TestHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using KestraLib::CAudioConfig;
using KestraLib::CMotionConfig;
using KestraLib::CNetworkConfig;
using Bytes = std::vector<std::uint8_t>;

// Read together, the cases fix where the value stops: at a line break, at a semicolon or at the
// end of the text, with the blanks around it cut off. A missing parameter and an empty one both
// give an empty string, so a caller cannot tell them apart.
TEST(DecoderParameters, SpropParameterSets) {
  const struct {
    const char* name;
    std::string sdp;
    std::string value;
  } cases[] = {
      {"ends_with_crlf", "a=fmtp:96 packetization-mode=1; sprop-parameter-sets=Z0LADdkB,aMuDyyA=\r\nm=audio", "Z0LADdkB,aMuDyyA="},
      {"ends_before_semicolon", "a=fmtp:96 sprop-parameter-sets=Z0IA,aM4=;profile-level-id=42c00d\n", "Z0IA,aM4="},
      {"at_the_end", "a=fmtp:96 sprop-parameter-sets=  Z0IA,aM4= ", "Z0IA,aM4="},
      {"empty_sprop", "a=fmtp:96 sprop-parameter-sets=;x=1\r\n", ""},
      {"absent", "a=fmtp:96 packetization-mode=1\r\n", ""},
      {"first_wins", "sprop-parameter-sets=A\nsprop-parameter-sets=B\n", "A"},
  };
  // The case name goes into the failure text because all cases share this one test.
  for (const auto& c : cases) EXPECT_EQ(ExtractSpropParameterSets(c.sdp), c.value) << c.name;
}

// Only a config that stands after the mode counts: "config=1408;mode=AAC-hbr" gives nothing. The
// mode must match in exact case and must not be the very first text of the description. An empty
// result therefore covers a missing mode, a missing config and an empty one alike.
TEST(DecoderParameters, AacConfig) {
  const struct {
    const char* name;
    std::string sdp;
    std::string value;
  } cases[] = {
      {"last_parameter", "a=fmtp:97 streamtype=5;mode=AAC-hbr;sizelength=13;config=1408\r\na=control:x", "1408"},
      {"followed_by_parameters", "a=fmtp:97 mode=AAC-hbr; config=140856E500;sizelength=13\n", "140856E500"},
      {"at_the_end", "a=fmtp:97 mode=AAC-hbr;config=1210", "1210"},
      {"config_only_before_the_mode", "a=fmtp:97 config=1408;mode=AAC-hbr;sizelength=13\n", ""},
      {"mode_at_the_first_character", "mode=AAC-hbr;config=1408\n", ""},
      {"other_case", "a=fmtp:97 mode=aac-hbr;config=1408\n", ""},
      {"empty_value", "a=fmtp:97 mode=AAC-hbr;config=;x\n", ""},
      {"no_mode", "a=fmtp:97 config=1408\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractAacConfig(c.sdp), c.value) << c.name;
}

// Declaration order matters here. The recorders take the journal and the thread takes pointers to
// the recorders, so the journal is built first and the thread last; destruction runs the other
// way, and the thread goes before what it points to.
class ThreadFixture : public ::testing::Test {
 protected:
  // FfmpegFramesToldOnceThenAgainOnChange relies on the width of 176 given here, to see that a new
  // sequence header leaves the other settings alone.
  ThreadFixture()
      : m_motion(m_journal),
        m_audio(m_journal),
        m_thread(CNetworkConfig(L"cam", 554, L"u", L"p"), CMotionConfig(L"Mpeg4", L"RTP", 50, 176, 144), &m_motion,
                 CAudioConfig(L"AAC", L"RTP"), &m_audio) {}

  std::size_t Changes(KestraTest::Stream stream) const {
    return m_journal.Count(stream, KestraTest::Call::ConfigChange);
  }
  std::wstring SequenceHeader() const {
    KestraLib::TextMap parameters;
    m_thread.m_motionConfig.GetDecodeParams(parameters, L"");
    const auto it = parameters.find(L"sequence_header");
    return it == parameters.end() ? L"<none>" : it->second;
  }

  KestraTest::CCallbackJournal m_journal;
  KestraTest::CMotionRecorder m_motion;
  KestraTest::CAudioRecorder m_audio;
  CRtspMulticastThread m_thread;
};

TEST_F(ThreadFixture, AacConfigToldOncePerChange) {
  const std::string sdp = "m=audio 0 RTP/AVP 97\r\na=fmtp:97 mode=AAC-hbr;config=1408\r\n";
  m_thread.UpdateAacConfig(sdp);
  // The same description again must add no report; the count below stays at one.
  m_thread.UpdateAacConfig(sdp);
  ASSERT_EQ(Changes(KestraTest::Stream::Audio), 1u);
  KestraLib::TextMap parameters;
  // The count was asserted just before, so index 0 exists. The prefix passed in is put in front of
  // the parameter name: "config" comes back as "Audio.DecodeParam.config".
  m_journal.Records(KestraTest::Stream::Audio, KestraTest::Call::ConfigChange)[0].audioConfig->GetDecodeParams(
      parameters, L"Audio.DecodeParam.");
  EXPECT_EQ(parameters.at(L"Audio.DecodeParam.config"), L"1408");
  // A different value (1210 after 1408) is a change and is reported again.
  m_thread.UpdateAacConfig("a=fmtp:97 mode=AAC-hbr;config=1210\r\n");
  EXPECT_EQ(Changes(KestraTest::Stream::Audio), 2u);
  m_thread.UpdateAacConfig("a=fmtp:97 config=1408\r\n");  // none: nothing taken
  EXPECT_EQ(Changes(KestraTest::Stream::Audio), 2u);
}

TEST_F(ThreadFixture, HandMadeFrames) {
  // B0 .. B5 .. 00 .. 20 .. B3 .. B6: the header runs from B0 up to the VOP, GOV included.
  const Bytes headed = {0, 0, 1, 0xB0, 0xF5, 0, 0, 1, 0xB5, 0x09, 0, 0, 1, 0x00, 0, 0, 1, 0x20, 0x08,
                        0, 0, 1, 0xB3, 0x00, 0x10, 0x07, 0, 0, 1, 0xB6, 0x10, 0x60};
  // A null pointer with length zero is accepted and changes nothing.
  m_thread.UpdateSequenceHeader(nullptr, 0);
  // The B0 start code sits at offset 1 here, and a header is taken only when the frame begins with
  // it. The temporary vector lives until the call returns, so its pointer stays valid for the
  // call.
  m_thread.UpdateSequenceHeader(Bytes{0xFF, 0, 0, 1, 0xB0, 0, 0, 1, 0xB6}.data(), 9);  // garbage first
  m_thread.UpdateSequenceHeader(Bytes{0, 0, 1, 0xB6, 0x50, 0x60}.data(), 6);           // P-frame only
  EXPECT_EQ(Changes(KestraTest::Stream::Motion), 0u);
  EXPECT_EQ(SequenceHeader(), L"<none>");
  m_thread.UpdateSequenceHeader(headed.data(), headed.size());
  EXPECT_EQ(Changes(KestraTest::Stream::Motion), 1u);
  // The VOP start code begins at offset 26 of the 32 bytes (5 + 5 + 4 + 5 + 7 bytes of headers
  // before it), so exactly the first 26 bytes are expected, in Base64.
  EXPECT_EQ(SequenceHeader(), Base64EncodeToWide(headed.data(), 26));
  // A frame without headers must neither report a change nor clear the header already held.
  m_thread.UpdateSequenceHeader(Bytes{0, 0, 1, 0xB6, 0x50, 0x60}.data(), 6);
  EXPECT_EQ(Changes(KestraTest::Stream::Motion), 1u);
  EXPECT_EQ(SequenceHeader(), Base64EncodeToWide(headed.data(), 26));
}

// The frames of an elementary stream: a frame begins at a VOS start code, or at a VOP start
// code when the frame so far already holds a VOP.
std::vector<Bytes> SplitM4v(const Bytes& stream) {
  std::vector<Bytes> frames;
  std::size_t start = 0;
  bool vop = false;
  // Adding to i, not subtracting from the size, keeps the bound right for streams shorter than
  // four bytes, where an unsigned subtraction would wrap.
  for (std::size_t i = 0; i + 3 < stream.size(); ++i) {
    if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1) continue;
    const std::uint8_t code = stream[i + 3];
    // The test i > start stops a frame from being cut at its own first start code, which would
    // yield an empty frame. For VOS, VOP, VOP, VOS, VOP the cuts fall before the second VOP and
    // the second VOS, giving three frames; the VOP after a VOS stays with its headers because vop
    // is still false there.
    if (i > start && (code == 0xB0 || (code == 0xB6 && vop))) {
      frames.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(start), stream.begin() + static_cast<std::ptrdiff_t>(i));
      start = i;
      vop = false;
    }
    // Runs after the cut, so a VOP that opens a new frame is counted as that frame's VOP.
    if (code == 0xB6) vop = true;
  }
  // No later start code closes the last frame, so the rest of the stream is added here.
  frames.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(start), stream.end());
  return frames;
}

// The bytes from the VOS up to the VOP of a frame that starts with headers; empty otherwise.
Bytes Headers(const Bytes& frame) {
  // The size test comes first because the fourth byte is read next.
  if (frame.size() < 4 || frame[3] != 0xB0) return {};
  for (std::size_t i = 0; i + 3 < frame.size(); ++i)
    if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1 && frame[i + 3] == 0xB6)
      return Bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(i));
  return {};
}

TEST_F(ThreadFixture, FfmpegFramesToldOnceThenAgainOnChange) {
  media_test::TempDir dir;
  // The two picture sizes give different sequence headers, since an MPEG-4 header carries the
  // width and height.
  std::vector<std::vector<Bytes>> streams;
  for (const char* size : {"176x144", "320x240"}) {
    const std::string file = dir.File(std::string(size) + ".m4v");
    // Three intra frames with their headers (every 5th frame), within one second.
    media_test::RunOrFail(std::string("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=") + size +
                          ":r=25 -frames:v 12 -c:v mpeg4 -g 5 -f m4v '" + file + "'");
    streams.push_back(SplitM4v(media_test::ReadFile(file)));
    ASSERT_EQ(streams.back().size(), 12u) << size;
  }
  std::vector<Bytes> headers;
  for (const Bytes& frame : streams[0])
    if (!Headers(frame).empty()) headers.push_back(Headers(frame));
  // With a group of 5, frames 0, 5 and 10 of the 12 are intra frames. Their headers must be equal,
  // or the single report expected below would be wrong.
  ASSERT_EQ(headers.size(), 3u);
  ASSERT_EQ(headers[1], headers[0]);
  ASSERT_EQ(headers[2], headers[0]);

  // Three of these twelve frames bring the same header, yet only the first may cause a report.
  for (const Bytes& frame : streams[0]) m_thread.UpdateSequenceHeader(frame.data(), frame.size());
  EXPECT_EQ(Changes(KestraTest::Stream::Motion), 1u);
  EXPECT_EQ(SequenceHeader(), Base64EncodeToWide(headers[0].data(), headers[0].size()));
  for (const Bytes& frame : streams[1]) m_thread.UpdateSequenceHeader(frame.data(), frame.size());
  EXPECT_EQ(Changes(KestraTest::Stream::Motion), 2u);
  const Bytes changed = Headers(streams[1][0]);
  EXPECT_EQ(SequenceHeader(), Base64EncodeToWide(changed.data(), changed.size()));
  // The reported configuration keeps the rest of the thread's configuration.
  const auto reports = m_journal.Records(KestraTest::Stream::Motion, KestraTest::Call::ConfigChange);
  ASSERT_EQ(reports.size(), 2u);
  // The second report comes from the 320x240 stream, but its width is still the 176 set in the
  // fixture: only the header is replaced.
  EXPECT_EQ(reports[1].motionConfig->GetResolutionWidth(), 176);
  EXPECT_EQ(reports[1].motionConfig->GetFormat(), L"Mpeg4");
}

}  // namespace
