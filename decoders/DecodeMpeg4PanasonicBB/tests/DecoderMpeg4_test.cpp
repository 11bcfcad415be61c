// CDecoderMpeg4 over a scripted codec: which frames start decoding, what the codec is handed,
// the failures it throws and what state they leave. (Pictures of the real codec:
// Mpeg4Visualizer_test.cpp.)
#include "DecodeMpeg4PanasonicBB/DecoderMpeg4.h"

#include "DecodeMpeg4PanasonicBB/Mpeg4Status.h"
#include "KestraLib/Exception.h"
#include "media/base64.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

namespace MyCamera {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Shared by a test and the codecs its decoder makes: the test queues results and reads back the
// inputs, which pile up in call order over all codecs until the script is replaced.
struct Script {
  std::deque<int> initResults;   // kCodecOk when empty
  std::deque<int> frameResults;  // kCodecOk when empty; kMpeg4CodecException: the call throws
  std::vector<Bytes> initInputs;
  std::vector<Bytes> frameInputs;
  int codecsMade = 0;
  // Raised by the codec's constructor and lowered by its destructor, so 0 proves that the decoder
  // has let go of its codec.
  int codecsAlive = 0;
  int initWidth = 0, initHeight = 0;
  bool paddingZero = true;
};

// A codec that answers from the script and always holds a flat 16 x 16 picture.
class CScriptedCodec final : public IMpeg4Codec {
 public:
  explicit CScriptedCodec(Script& script) : m_script(script) {
    ++m_script.codecsAlive;
    m_frame = av_frame_alloc();
    m_frame->format = AV_PIX_FMT_YUV420P;
    m_frame->width = 16;
    m_frame->height = 16;
    av_frame_get_buffer(m_frame, 32);
    // Filled row by row because linesize may be larger than the visible width. In 4:2:0 the two
    // chroma planes are half as wide and high, hence 8 x 8 beside the 16 x 16 luma.
    for (int plane = 0; plane < 3; ++plane)
      for (int y = 0; y < (plane ? 8 : 16); ++y)
        std::fill_n(m_frame->data[plane] + y * m_frame->linesize[plane], plane ? 8 : 16,
                    static_cast<std::uint8_t>(plane ? 128 : 120));
  }
  ~CScriptedCodec() override {
    --m_script.codecsAlive;
    av_frame_free(&m_frame);
  }
  int Init(const std::uint8_t* data, std::size_t size, int width, int height) override {
    // Recorded before the result is taken, so a failed start leaves its input to check as well.
    m_script.initInputs.push_back(Record(data, size));
    m_script.initWidth = width;
    m_script.initHeight = height;
    return Next(m_script.initResults);
  }
  int GetFrame(const std::uint8_t* data, std::size_t size) override {
    m_script.frameInputs.push_back(Record(data, size));
    const int result = Next(m_script.frameResults);
    // A real throw, to reach the catch-all in CDecoderMpeg4::Decode that turns it back into the
    // same code.
    if (result == kMpeg4CodecException) throw std::runtime_error("codec failure");
    return result;
  }
  const AVFrame& Picture() const override { return *m_frame; }

 private:
  // Reads kMpeg4InputPadding bytes beyond size, which is valid only because the decoder hands over
  // padded buffers. One nonzero byte clears paddingZero for the rest of the script.
  Bytes Record(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < kMpeg4InputPadding; ++i)
      if (data[size + i] != 0) m_script.paddingZero = false;
    return Bytes(data, data + size);
  }
  // Uses up one queued result per call. With a single failure queued, the first call fails and the
  // following ones find the queue empty and succeed, which the retry tests rely on.
  static int Next(std::deque<int>& results) {
    if (results.empty()) return kCodecOk;
    const int result = results.front();
    results.pop_front();
    return result;
  }

  Script& m_script;
  AVFrame* m_frame = nullptr;
};

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const Bytes kSequence = {0, 0, 1, 0xB0, 0x01, 0, 0, 1, 0xB5, 0x09, 0, 0, 1, 0x00, 0, 0, 1, 0x20, 0x00, 0xC4};
const Bytes kGov = {0, 0, 1, 0xB3, 0x00, 0x10, 0x07};
const Bytes kIVop = {0, 0, 1, 0xB6, 0x10, 0xC0, 0xDB, 0x05};
const Bytes kPVop = {0, 0, 1, 0xB6, 0x51, 0x22, 0x33};

std::string Text(const Bytes& bytes) { return Base64Encode(bytes.data(), bytes.size()); }

class DecoderMpeg4Test : public ::testing::Test {
 protected:
  std::unique_ptr<CDecoderMpeg4> Make(const std::string& sequence, const std::string& gov, int width = 64,
                                      int height = 48) {
    // The factory refers to the fixture, so the decoder must not outlive it; the tests keep theirs
    // in local variables.
    auto decoder = std::make_unique<CDecoderMpeg4>([this] {
      ++script.codecsMade;
      return std::make_unique<CScriptedCodec>(script);
    });
    decoder->Configure(width, height, sequence, gov);
    return decoder;
  }
  bool Decode(CDecoderMpeg4& decoder, const Bytes& frame) { return decoder.Decode(frame.data(), frame.size(), slot); }
  // The failure Decode throws for the frame.
  std::unique_ptr<KestraLib::CException> Failure(CDecoderMpeg4& decoder, const Bytes& frame) {
    try {
      Decode(decoder, frame);
    } catch (const KestraLib::CException_UserDataError& error) {
      // The caught object ends with the handler, so a copy goes back to the test.
      return error.Clone();
    }
    ADD_FAILURE() << "no user data error";
    return nullptr;
  }

  Script script;
  platform::CImage slot;
};

TEST_F(DecoderMpeg4Test, HeadersAreDecodedIntoThePrefix) {
  // Characters outside the Base64 alphabet are skipped.
  auto decoder = Make(" " + Text(kSequence) + "\n", Text(kGov));
  EXPECT_EQ(decoder->GetHeaderPrefix(), Join({kSequence, kGov}));
  // Each SetHeaders call replaces the prefix rather than adding to it.
  decoder->SetHeaders("", Text(kGov));
  EXPECT_EQ(decoder->GetHeaderPrefix(), kGov);
  decoder->SetHeaders(Text(kSequence), "");
  EXPECT_EQ(decoder->GetHeaderPrefix(), kSequence);
  decoder->SetHeaders("", "");
  EXPECT_TRUE(decoder->GetHeaderPrefix().empty());
}

TEST_F(DecoderMpeg4Test, OnlyHeadersOrAPrefixedIntraFrameStartDecoding) {
  auto decoder = Make(Text(kSequence), Text(kGov));
  // A P frame, a cut frame and a frame behind junk before the start: false, no codec.
  EXPECT_FALSE(Decode(*decoder, kPVop));
  // Just the start code, with no byte left for the coding type.
  EXPECT_FALSE(Decode(*decoder, {0, 0, 1, 0xB6}));
  EXPECT_FALSE(Decode(*decoder, Join({{0xFF, 0xFF}, kIVop})));
  EXPECT_FALSE(decoder->Decode(nullptr, 0, slot));
  EXPECT_EQ(script.codecsMade, 0);
  EXPECT_FALSE(decoder->IsStarted());

  // An I frame without headers gets the prefix in front.
  ASSERT_TRUE(Decode(*decoder, kIVop));
  EXPECT_TRUE(decoder->IsStarted());
  ASSERT_EQ(script.initInputs.size(), 1u);
  EXPECT_EQ(script.initInputs[0], Join({kSequence, kGov, kIVop}));
  // The starting input reaches the codec twice, first in Init and then in GetFrame, both times
  // with the prefix.
  EXPECT_EQ(script.frameInputs.at(0), Join({kSequence, kGov, kIVop}));
  EXPECT_EQ(script.initWidth, 64);
  EXPECT_EQ(script.initHeight, 48);

  // Started: every frame goes in as it is, never with the prefix again.
  ASSERT_TRUE(Decode(*decoder, kPVop));
  ASSERT_TRUE(Decode(*decoder, kIVop));
  EXPECT_EQ(script.frameInputs.at(1), kPVop);
  EXPECT_EQ(script.frameInputs.at(2), kIVop);
  EXPECT_EQ(script.codecsMade, 1);
  EXPECT_TRUE(script.paddingZero);

  // The picture has the configured size.
  EXPECT_EQ(slot.GetWidth(), 64);
  EXPECT_EQ(slot.GetHeight(), 48);
}

TEST_F(DecoderMpeg4Test, AFrameWithItsOwnHeadersStartsWithoutThePrefix) {
  auto decoder = Make(Text(kSequence), "");
  // Begins with a 0xB0 start code and so passes the header test. Its next byte is 0x05 where
  // kSequence has 0x01, so the input cannot be mistaken for a prefixed one.
  const Bytes own = Join({{0, 0, 1, 0xB0, 0x05}, kGov, kIVop});
  ASSERT_TRUE(Decode(*decoder, own));
  EXPECT_EQ(script.initInputs.at(0), own);
  EXPECT_EQ(script.frameInputs.at(0), own);
}

TEST_F(DecoderMpeg4Test, WithoutPrefixOnlyAFrameWithHeadersStarts) {
  auto decoder = Make("", "");
  EXPECT_FALSE(Decode(*decoder, kIVop));
  // A GOV header does not count as stream headers, so with an empty prefix this frame is refused
  // like the bare VOP.
  EXPECT_FALSE(Decode(*decoder, Join({kGov, kIVop})));
  EXPECT_EQ(script.codecsMade, 0);
  ASSERT_TRUE(Decode(*decoder, Join({kSequence, kIVop})));
  // The sequence header alone is a prefix too.
  auto second = Make(Text(kSequence), "");
  ASSERT_TRUE(Decode(*second, kIVop));
  EXPECT_EQ(script.initInputs.back(), Join({kSequence, kIVop}));
}

TEST_F(DecoderMpeg4Test, FailedStartDropsTheCodecAndTheNextIntraFrameRetries) {
  const struct {
    int status;
    const wchar_t* message;
    int line;
  } cases[] = {
      {kCodecErrNullPtr, L"Init fail UMC_ERR_NULL_PTR", 251},
      {kCodecErrNotEnoughData, L"Init fail UMC_ERR_NOT_ENOUGH_DATA", 253},
      {kCodecErrNotInitialized, L"Init fail UMC_ERR_NOT_INITIALIZED", 255},
      {kCodecErrInit, L"Init fail UMC_ERR_INIT", 257},
      {kCodecErrSync, L"Init fail [-897].", 262},
      {-12, L"Init fail [-12].", 262},
  };
  for (const auto& c : cases) {
    // Clears counters and recorded inputs between cases; the previous decoder is already gone, so
    // no live codec is left uncounted.
    script = Script{};
    auto decoder = Make(Text(kSequence), Text(kGov));
    script.initResults = {c.status};
    const auto error = Failure(*decoder, kIVop);
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->GetWideMessage(), c.message);
    EXPECT_EQ(error->GetLine(), c.line);
    EXPECT_STREQ(error->GetFile(), "DecoderMpeg4");
    EXPECT_STREQ(error->GetRevision(), "$Rev: 1365 $");
    EXPECT_FALSE(decoder->IsStarted());
    EXPECT_EQ(script.codecsAlive, 0) << "the dead codec is not kept";
    // A P frame still waits; the next I frame starts a new codec with the prefix again.
    EXPECT_FALSE(Decode(*decoder, kPVop));
    ASSERT_TRUE(Decode(*decoder, kIVop));
    // The failed start made the first codec and the retry the second; the P frame in between made
    // none.
    EXPECT_EQ(script.codecsMade, 2);
    EXPECT_EQ(script.initInputs.back(), Join({kSequence, kGov, kIVop}));
  }
}

TEST_F(DecoderMpeg4Test, GetFrameFailuresThrowAndDecodingGoesOn) {
  const struct {
    int status;
    const wchar_t* message;
    int line;
  } cases[] = {
      {kCodecErrNullPtr, L"GetFrame fail UMC_ERR_NULL_PTR", 292},
      {kCodecErrNotEnoughData, L"GetFrame fail UMC_ERR_NOT_ENOUGH_DATA", 294},
      {kCodecErrNotInitialized, L"GetFrame fail UMC_ERR_NOT_INITIALIZED", 296},
      {kCodecErrInit, L"GetFrame fail UMC_ERR_INIT", 298},
      {kCodecErrSync, L"GetFrame fail [-897].", 305},
      {kMpeg4CodecException, L"GetFrame fail [-999].", 305},
      {-5, L"GetFrame fail [-5].", 305},
  };
  // One decoder serves every case, since a GetFrame failure must not end decoding.
  auto decoder = Make(Text(kSequence), Text(kGov));
  ASSERT_TRUE(Decode(*decoder, kIVop));
  for (const auto& c : cases) {
    script.frameResults = {c.status};
    const auto error = Failure(*decoder, kPVop);
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->GetWideMessage(), c.message);
    EXPECT_EQ(error->GetLine(), c.line);
    EXPECT_TRUE(decoder->IsStarted());
    EXPECT_TRUE(Decode(*decoder, kPVop));
  }
  EXPECT_EQ(script.codecsMade, 1);
}

TEST_F(DecoderMpeg4Test, AFailedFirstGetFrameKeepsTheStartedCodec) {
  auto decoder = Make(Text(kSequence), Text(kGov));
  script.frameResults = {kCodecErrSync};
  EXPECT_NE(Failure(*decoder, kIVop), nullptr);
  // Init had already succeeded, so the codec stays and the P frame below goes in without another
  // intra frame or prefix.
  EXPECT_TRUE(decoder->IsStarted());
  ASSERT_TRUE(Decode(*decoder, kPVop));
  EXPECT_EQ(script.frameInputs.back(), kPVop);
}

TEST_F(DecoderMpeg4Test, ConfigureStartsOver) {
  auto decoder = Make(Text(kSequence), Text(kGov));
  ASSERT_TRUE(Decode(*decoder, kIVop));
  decoder->Configure(32, 16, "", "");
  EXPECT_FALSE(decoder->IsStarted());
  EXPECT_EQ(script.codecsAlive, 0);
  // The empty header texts have cleared the old prefix, so the intra frame that started decoding
  // before is refused now.
  EXPECT_FALSE(Decode(*decoder, kIVop));
  ASSERT_TRUE(Decode(*decoder, Join({kSequence, kIVop})));
  EXPECT_EQ(slot.GetWidth(), 32);
}

}  // namespace
}  // namespace MyCamera
