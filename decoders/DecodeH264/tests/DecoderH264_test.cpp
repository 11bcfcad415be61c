// CDecoderH264 over a scripted codec: what each build hands the codec, when it starts, its
// retries and the failures it throws. (Pictures of the real codec: H264Visualizer_test.cpp.)
#include "DecodeH264/DecoderH264.h"

#include "KestraLib/Exception.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

namespace MyCamera {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What the decoder did with the codec, and what the codec answers next.
struct Script {
  // Each queue is used up from the front, one entry per call, so a test can queue a few failures
  // and let the default answer take over afterwards.
  std::deque<int> initResults;   // kH264Ok when empty
  std::deque<int> frameResults;  // kH264Ok when empty
  std::deque<int> drainResults;  // kH264ErrNotEnoughData when empty
  std::vector<Bytes> initInputs;
  std::vector<Bytes> frameInputs;
  int drains = 0;
  int codecsMade = 0;
  // Once false it stays false until the whole Script is replaced, so one check after several
  // frames covers them all.
  bool paddingZero = true;  // every input was followed by kH264InputPadding zero bytes
  int width = 32, height = 16;
};

// Stands in for the real codec: it takes its answers from the Script and records each input there.
// The Script is held by reference, so a test can queue new answers while the decoder already owns
// the codec, and it must outlive the codec.
class CScriptedCodec final : public IH264Codec {
 public:
  explicit CScriptedCodec(Script& script) : m_script(script) {
    m_frame = av_frame_alloc();
    m_frame->format = AV_PIX_FMT_YUV420P;
    // Format and size have to be set before av_frame_get_buffer, which works out the plane sizes
    // from them.
    m_frame->width = script.width;
    m_frame->height = script.height;
    av_frame_get_buffer(m_frame, 32);
    // Filled row by row through linesize, because a row may be longer than the picture is wide. At
    // 32 x 16, luma gets 16 rows of 32 bytes and each chroma plane 8 rows of 16.
    for (int plane = 0; plane < 3; ++plane)
      for (int y = 0; y < (plane ? script.height / 2 : script.height); ++y)
        std::fill_n(m_frame->data[plane] + y * m_frame->linesize[plane],
                    plane ? script.width / 2 : script.width, static_cast<std::uint8_t>(plane ? 128 : 100));
  }
  // The picture is freed with the codec, so a reference from Picture() is valid only as long as
  // the codec lives.
  ~CScriptedCodec() override { av_frame_free(&m_frame); }

  int Init(const std::uint8_t* data, std::size_t size) override {
    m_script.initInputs.push_back(Record(data, size));
    return Next(m_script.initResults, kH264Ok);
  }
  void GetInfo(int& width, int& height) const override {
    width = m_script.width;
    height = m_script.height;
  }
  int GetFrame(const std::uint8_t* data, std::size_t size) override {
    // Null data is the drain call. It is counted but not recorded, so frameInputs holds only the
    // attempts that carried bytes.
    if (data == nullptr) {
      ++m_script.drains;
      return Next(m_script.drainResults, kH264ErrNotEnoughData);
    }
    m_script.frameInputs.push_back(Record(data, size));
    return Next(m_script.frameResults, kH264Ok);
  }
  const AVFrame& Picture() const override { return *m_frame; }

 private:
  // Reads kH264InputPadding bytes beyond size, so the decoder's buffer must really reach that far.
  // The returned copy leaves the padding out, which lets tests compare inputs exactly.
  Bytes Record(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < kH264InputPadding; ++i)
      if (data[size + i] != 0) m_script.paddingZero = false;
    return Bytes(data, data + size);
  }
  static int Next(std::deque<int>& results, int otherwise) {
    if (results.empty()) return otherwise;
    const int result = results.front();
    results.pop_front();
    return result;
  }

  Script& m_script;
  AVFrame* m_frame = nullptr;
};

// Parameter sets of the text below, and NAL units to build frames from.
const char kSprop[] = "Z0IAHpWoLQSZ,aM48gA==";
// kSps and kPps are the two halves of kSprop after base64 decoding, without start codes; the three
// have to change together.
const Bytes kSps = {0x67, 0x42, 0x00, 0x1e, 0x95, 0xa8, 0x2d, 0x04, 0x99};
const Bytes kPps = {0x68, 0xce, 0x3c, 0x80};
const Bytes kAud = {0, 0, 0, 1, 0x09, 0xf0};
// These in-band sets differ from kSps and kPps, so a recorded input shows whether its parameter
// sets came from the frame or from the configured prefix.
const Bytes kInbandSps = {0, 0, 0, 1, 0x67, 0x4d, 0x00, 0x1f};
const Bytes kInbandPps = {0, 0, 0, 1, 0x68, 0xeb};
const Bytes kSei = {0, 0, 0, 1, 0x06, 0x05, 0x01, 0xaa, 0x80};
// The low five bits of the byte after the start code are the NAL type: 0x65 gives 5, an IDR slice,
// and 0x41 gives 1, a non-IDR slice. Each slice exists behind a three-byte and a four-byte start
// code, because the generic build treats the two differently.
const Bytes kIdr3 = {0, 0, 1, 0x65, 0x88, 0x84, 0x21};
const Bytes kIdr4 = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x21};
const Bytes kP3 = {0, 0, 1, 0x41, 0x9a, 0x02};
const Bytes kP4 = {0, 0, 0, 1, 0x41, 0x9a, 0x02};

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The prefix expected from kSprop: each set behind a three-byte start code, 3 + 9 + 3 + 4 = 19
// bytes.
Bytes Prefix() { return Join({{0, 0, 1}, kSps, {0, 0, 1}, kPps}); }

// Googletest makes a new fixture for each test, so script and slot start out fresh. Tests that
// loop over cases have to reset the script themselves.
class DecoderH264Test : public ::testing::Test {
 protected:
  std::unique_ptr<CDecoderH264> Make(H264Build build, const std::string& sprop = kSprop,
                                     int width = 640, int height = 480) {
    // The factory captures this and hands out codecs that refer to script, so a decoder made here
    // must not outlive the fixture.
    auto decoder = std::make_unique<CDecoderH264>(build, [this] {
      ++script.codecsMade;
      return std::make_unique<CScriptedCodec>(script);
    });
    decoder->Configure(width, height, sprop);
    return decoder;
  }
  bool Decode(CDecoderH264& decoder, const Bytes& frame) {
    return decoder.Decode(frame.data(), frame.size(), slot);
  }

  Script script;
  platform::CImage slot;
};

TEST_F(DecoderH264Test, parameter_set_prefix_from_the_sprop_text) {
  // Only the first comma separates the sets. A lone comma therefore gives two bare start codes,
  // and in the last case AAAA adds three zero bytes to the second set without a start code of its
  // own.
  struct Case {
    const char* sprop;
    Bytes prefix;
  } cases[] = {
      {kSprop, Prefix()},
      {" Z0IA HpWo LQSZ = ,\naM48gA=", Prefix()},  // blanks and "=" are skipped
      {",", {0, 0, 1, 0, 0, 1}},
      {"Z0IAHpWoLQSZ,aM48gA==,AAAA", Join({{0, 0, 1}, kSps, {0, 0, 1}, kPps, {0, 0, 0}})},
  };
  for (const Case& c : cases) {
    CDecoderH264 decoder(H264Build::kSx);
    EXPECT_TRUE(decoder.SetParameterSets(c.sprop)) << c.sprop;
    EXPECT_EQ(decoder.GetParameterSetPrefix(), c.prefix) << c.sprop;
  }
  CDecoderH264 decoder(H264Build::kGeneric);
  // Without a comma the text is refused as a whole, so not even the one set it holds is stored.
  EXPECT_FALSE(decoder.SetParameterSets("Z0IAHpWoLQSZ"));
  EXPECT_TRUE(decoder.GetParameterSetPrefix().empty());
  ASSERT_TRUE(decoder.SetParameterSets(kSprop));
  EXPECT_FALSE(decoder.SetParameterSets("aM48gA=="));  // no comma: the prefix stays
  EXPECT_EQ(decoder.GetParameterSetPrefix(), Prefix());
}

TEST_F(DecoderH264Test, configure_keeps_the_size_until_the_first_key_frame) {
  auto decoder = Make(H264Build::kSx, kSprop, 640, 480);
  EXPECT_FALSE(decoder->IsStarted());
  EXPECT_EQ(decoder->GetWidth(), 640);
  EXPECT_EQ(decoder->GetHeight(), 480);
  ASSERT_TRUE(Decode(*decoder, Join({kAud, kIdr4})));
  EXPECT_TRUE(decoder->IsStarted());
  // The codec's size wins over the configured one, also for the picture.
  EXPECT_EQ(decoder->GetWidth(), 32);
  EXPECT_EQ(decoder->GetHeight(), 16);
  EXPECT_EQ(slot.GetWidth(), 32);
  EXPECT_EQ(slot.GetHeight(), 16);
  // The factory ran once: one codec serves both the initialisation and the decoding of the
  // starting frame.
  EXPECT_EQ(script.codecsMade, 1);
}

// Which bytes the Sx build hands the codec for the first (init and decode) and later frames.
TEST_F(DecoderH264Test, sx_input_starts_at_the_delimiter_or_the_prefixed_picture) {
  // The starting frame reaches the codec twice, through Init and then GetFrame, with the same
  // input. In the undelimited case with in-band sets, everything before the picture is replaced by
  // the prefix, which leaves 19 + 7 = 26 bytes.
  struct Case {
    const char* name;
    Bytes frame;
    Bytes input;
  } cases[] = {
      {"delimited", Join({kAud, kInbandSps, kInbandPps, kSei, kIdr4}),
       Join({kAud, kInbandSps, kInbandPps, kSei, kIdr4})},
      {"delimiter_with_three_byte_start_code_at_zero", Join({{0, 0, 1, 0x09, 0xf0}, kIdr3}),
       Join({{0, 0, 1, 0x09, 0xf0}, kIdr3})},
      {"sei_before_the_delimiter_is_cut", Join({kSei, kAud, kIdr4}), Join({kAud, kIdr4})},
      {"undelimited_drops_what_precedes_the_picture", Join({kInbandSps, kInbandPps, kSei, kIdr3}),
       Join({Prefix(), kIdr3})},
      {"undelimited_four_byte_picture", Join({kSei, kIdr4}), Join({Prefix(), kIdr4})},
  };
  for (const Case& c : cases) {
    // Has to come before the decoder is used, or the inputs of the previous case would still be
    // counted.
    script = Script{};
    auto decoder = Make(H264Build::kSx);
    ASSERT_TRUE(Decode(*decoder, c.frame)) << c.name;
    ASSERT_EQ(script.initInputs.size(), 1u) << c.name;
    EXPECT_EQ(script.initInputs[0], c.input) << c.name;
    ASSERT_EQ(script.frameInputs.size(), 1u) << c.name;
    EXPECT_EQ(script.frameInputs[0], c.input) << c.name;
  }
  EXPECT_TRUE(script.paddingZero);
}

TEST_F(DecoderH264Test, sx_later_frames_get_the_prefix_only_on_undelimited_key_frames) {
  auto decoder = Make(H264Build::kSx);
  ASSERT_TRUE(Decode(*decoder, Join({kAud, kIdr4})));
  const Bytes frames[] = {Join({kAud, kP4}), Join({kSei, kP3}), Join({kSei, kIdr4}),
                          Join({kAud, kIdr4})};
  // The second frame loses its SEI but gets no prefix, since its slice is not IDR. The third loses
  // its SEI too and gets the prefix in its place.
  const Bytes inputs[] = {Join({kAud, kP4}), kP3, Join({Prefix(), kIdr4}), Join({kAud, kIdr4})};
  for (const Bytes& frame : frames) ASSERT_TRUE(Decode(*decoder, frame));
  ASSERT_EQ(script.frameInputs.size(), 5u);
  // Entry 0 is the starting frame, so frame i is found at i + 1.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(script.frameInputs[i + 1], inputs[i]) << i;
  // Later key frames do not initialise the codec again.
  EXPECT_EQ(script.initInputs.size(), 1u);
  EXPECT_TRUE(script.paddingZero);
}

TEST_F(DecoderH264Test, sx_waits_for_an_idr_without_calling_the_codec) {
  auto decoder = Make(H264Build::kSx);
  const Bytes waiting[] = {
      Join({kAud, kP4}),                   // P frame before the first IDR
      Join({kAud, kInbandSps, kInbandPps}),  // no picture NAL unit
      Join({{0}, kAud, kIdr4}),            // a leading zero byte: not a start code
      {0, 0, 1},                           // a start code without a NAL header
  };
  // Waiting is reported by returning false, not by an exception, and the slot is left untouched.
  for (const Bytes& frame : waiting) EXPECT_FALSE(Decode(*decoder, frame));
  EXPECT_FALSE(decoder->IsStarted());
  EXPECT_TRUE(script.initInputs.empty());
  EXPECT_TRUE(script.frameInputs.empty());
  EXPECT_TRUE(slot.IsNull());
}

TEST_F(DecoderH264Test, generic_starts_only_on_a_frame_that_begins_with_the_idr_slice) {
  auto decoder = Make(H264Build::kGeneric);
  // kIdr4 is refused although it holds an IDR slice: the three-byte start code must be the very
  // first bytes, and here they are 00 00 00.
  const Bytes refused[] = {kIdr4, Join({kAud, kIdr4}), Join({kInbandSps, kIdr3}), kP3,
                           {0, 0, 1}};
  for (const Bytes& frame : refused) EXPECT_FALSE(Decode(*decoder, frame));
  EXPECT_TRUE(script.initInputs.empty());
  ASSERT_TRUE(Decode(*decoder, kIdr3));
  ASSERT_TRUE(Decode(*decoder, kP3));
  ASSERT_TRUE(Decode(*decoder, kIdr3));
  // Started, every frame goes in: a frame that does not begin with the IDR slice as it is.
  ASSERT_TRUE(Decode(*decoder, kIdr4));
  // Comparing the whole lists also checks count and order: one Init, and the prefix on each frame
  // that begins with the IDR slice, not only on the first.
  EXPECT_EQ(script.initInputs, std::vector<Bytes>({Join({Prefix(), kIdr3})}));
  EXPECT_EQ(script.frameInputs,
            std::vector<Bytes>({Join({Prefix(), kIdr3}), kP3, Join({Prefix(), kIdr3}), kIdr4}));
  EXPECT_TRUE(script.paddingZero);
}

TEST_F(DecoderH264Test, generic_without_a_comma_gets_no_parameter_sets) {
  auto decoder = Make(H264Build::kGeneric, "Z0IAHpWoLQSZ");
  EXPECT_TRUE(decoder->GetParameterSetPrefix().empty());
  // The missing prefix alone does not stop the decoder: the bare frame is offered, and it is up to
  // the codec to accept it.
  ASSERT_TRUE(Decode(*decoder, kIdr3));
  EXPECT_EQ(script.initInputs, std::vector<Bytes>({kIdr3}));
}

// Attempts at one frame: GetFrame with the input, and in the Sx build one drain after each
// "not enough data". An IDR frame is offered four times, any other frame once.
TEST_F(DecoderH264Test, not_enough_data_is_retried_only_for_idr_frames) {
  struct Case {
    H264Build build;
    bool idr;
    int line;
  } cases[] = {
      {H264Build::kSx, true, 399},
      {H264Build::kSx, false, 399},
      {H264Build::kGeneric, true, 308},
      {H264Build::kGeneric, false, 308},
  };
  for (const Case& c : cases) {
    script = Script{};
    const bool sx = c.build == H264Build::kSx;
    auto decoder = Make(c.build);
    // A good key frame starts the decoder first, so that the failures below fall into the decode
    // phase. Its own input is then cleared from the counts.
    ASSERT_TRUE(Decode(*decoder, sx ? Join({kAud, kIdr4}) : kIdr3));
    script.frameInputs.clear();
    script.drains = 0;
    // Eight answers outlast the four attempts. With only three queued, the fourth attempt would
    // get the default kH264Ok and nothing would be thrown.
    script.frameResults.assign(8, kH264ErrNotEnoughData);
    const Bytes frame = c.idr ? (sx ? Join({kAud, kIdr4}) : kIdr3) : (sx ? Join({kAud, kP4}) : kP3);
    try {
      Decode(*decoder, frame);
      ADD_FAILURE() << "no throw";
    } catch (const KestraLib::CException_UserDataError& e) {
      EXPECT_STREQ(e.GetWideMessage(), L"GetFrame fail UMC_ERR_NOT_ENOUGH_DATA");
      EXPECT_EQ(e.GetLine(), c.line);
    }
    const std::size_t attempts = c.idr ? 4 : 1;
    EXPECT_EQ(script.frameInputs.size(), attempts);
    // The drain queue is empty, so each drain also answers "not enough data" and the Sx build goes
    // on to its next attempt. The generic build does not drain.
    EXPECT_EQ(script.drains, sx ? static_cast<int>(attempts) : 0);
    EXPECT_TRUE(decoder->IsStarted());
  }
}

TEST_F(DecoderH264Test, a_retried_idr_or_a_drained_picture_is_written) {
  auto decoder = Make(H264Build::kGeneric);
  // Init takes its answer from another queue, so all three refusals meet GetFrame and the fourth
  // attempt succeeds.
  script.frameResults = {kH264ErrNotEnoughData, kH264ErrNotEnoughData, kH264ErrNotEnoughData};
  EXPECT_TRUE(Decode(*decoder, kIdr3));
  EXPECT_EQ(script.frameInputs.size(), 4u);

  script = Script{};
  auto sx = Make(H264Build::kSx);
  ASSERT_TRUE(Decode(*sx, Join({kAud, kIdr4})));
  // Queued only after the start, so the refusal meets the P frame. That frame has a single
  // attempt, which leaves the drain as its only way to a picture.
  script.frameResults = {kH264ErrNotEnoughData};
  script.drainResults = {kH264Ok};
  // The starting frame has already filled the slot; emptying it makes the last check prove that
  // this Decode wrote a picture.
  slot.Destroy();
  EXPECT_TRUE(Decode(*sx, Join({kAud, kP4})));  // the held picture comes out of the drain
  EXPECT_EQ(script.drains, 1);
  EXPECT_FALSE(slot.IsNull());
}

// -12 has no entry in the status table, so it covers the message with the number and the fallback
// lines.
const int kFailures[] = {kH264ErrNullPtr, kH264ErrNotEnoughData, kH264ErrNotInitialized,
                         kH264ErrInit, kH264ErrSync, -12};

TEST_F(DecoderH264Test, init_failure_throws_and_the_next_key_frame_tries_again) {
  for (const H264Build build : {H264Build::kSx, H264Build::kGeneric}) {
    for (const int failure : kFailures) {
      script = Script{};
      // One entry only: the second Init finds the queue empty and succeeds.
      script.initResults = {failure};
      auto decoder = Make(build);
      const Bytes idr = build == H264Build::kSx ? Join({kAud, kIdr4}) : kIdr3;
      try {
        Decode(*decoder, idr);
        ADD_FAILURE() << "no throw";
      } catch (const KestraLib::CException_UserDataError& e) {
        EXPECT_EQ(e.GetWideMessage(), H264StatusMessage(failure));
        EXPECT_EQ(e.GetLine(), H264StatusLine(build, H264Phase::kInit, failure));
        EXPECT_STREQ(e.GetFile(), "DecoderH264");
        EXPECT_STREQ(e.GetRevision(), "$Rev: 286 $");
      }
      EXPECT_FALSE(decoder->IsStarted());
      // A failed Init ends the frame before GetFrame is called.
      EXPECT_TRUE(script.frameInputs.empty());
      EXPECT_TRUE(Decode(*decoder, idr));
      EXPECT_TRUE(decoder->IsStarted());
      // One failed Init and one from the second Decode. This holds for kH264ErrNotEnoughData as
      // well, so Init is not retried within a frame.
      EXPECT_EQ(script.initInputs.size(), 2u);
    }
  }
}

TEST_F(DecoderH264Test, decode_failure_throws_and_the_state_stays_started) {
  for (const H264Build build : {H264Build::kSx, H264Build::kGeneric}) {
    for (const int failure : kFailures) {
      if (failure == kH264ErrNotEnoughData) continue;  // retried: see above
      script = Script{};
      auto decoder = Make(build);
      const bool sx = build == H264Build::kSx;
      ASSERT_TRUE(Decode(*decoder, sx ? Join({kAud, kIdr4}) : kIdr3));
      // Set after the start, so it meets the P frame. The same P frame then decodes, which shows
      // that a failure needs no new key frame.
      script.frameResults = {failure};
      const Bytes p = sx ? Join({kAud, kP4}) : kP3;
      try {
        Decode(*decoder, p);
        ADD_FAILURE() << "no throw";
      } catch (const KestraLib::CException_UserDataError& e) {
        EXPECT_EQ(e.GetWideMessage(), H264StatusMessage(failure));
        EXPECT_EQ(e.GetLine(), H264StatusLine(build, H264Phase::kDecode, failure));
      }
      EXPECT_TRUE(decoder->IsStarted());
      EXPECT_TRUE(Decode(*decoder, p));
    }
  }
}

TEST_F(DecoderH264Test, frame_bytes_are_never_changed) {
  for (const H264Build build : {H264Build::kSx, H264Build::kGeneric}) {
    script = Script{};
    auto decoder = Make(build);
    // For the Sx build this frame loses its SEI and gains the prefix, so the decoder has to
    // assemble its input without touching the caller's bytes.
    const Bytes idr = build == H264Build::kSx ? Join({kSei, kIdr4}) : kIdr3;
    const Bytes copy = idr;
    ASSERT_TRUE(decoder->Decode(idr.data(), idr.size(), slot));
    EXPECT_EQ(idr, copy);
  }
}

TEST(IsIdrStart, needs_three_byte_start_code_and_nal_type_5) {
  // Only the low five bits of the fourth byte count: 0x65, 0x25 and 0x45 all give type 5, while
  // 0x41 gives 1, 0x67 gives 7 and 0x09 gives 9. A four-byte start code fails at its third byte.
  struct Case {
    Bytes bytes;
    bool idr;
  } cases[] = {
      {{0, 0, 1, 0x65}, true},  {{0, 0, 1, 0x25}, true},  {{0, 0, 1, 0x45}, true},
      {{0, 0, 1, 0x41}, false}, {{0, 0, 0, 1}, false},    {{0, 0, 1, 0x67}, false},
      {{0, 1, 1, 0x65}, false}, {{0, 0, 1, 0x09}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsIdrStart(c.bytes.data()), c.idr) << int(c.bytes[3]);
}

}  // namespace
}  // namespace MyCamera
