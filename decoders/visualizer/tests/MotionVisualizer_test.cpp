// The shared motion-visualizer frame over a scripted decoder state: configuration, the
// decoding operations, pictures and time stamps, ToJpeg. (The real H.264 libraries:
// decoders/DecodeH264/tests.)
#include "visualizer/MotionVisualizer.h"

#include "KestraLib/Exception.h"
#include "visualizer/PictureWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace MyCamera {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What the scripted states saw and do. One script per test (the rules hold plain functions).
struct Script {
  // When false, MakeScriptedState returns null, which stands for a configuration that cannot build
  // a decoder. That is a different outcome from throwOnMake, which stands for a build that fails.
  bool makeStates = true;      // the configuration "suffices"
  bool throwOnMake = false;
  // Counts successful builds; the throwing path and the null path both leave it unchanged.
  int statesMade = 0;
  int decodes = 0;
  bool answer = true;          // Decode's answer
  bool throwOnDecode = false;
  // The size may change between two calls on one visualizer, which is how a stream that switches
  // resolution is played.
  int width = 8, height = 4;
  std::uint8_t shade = 50;
  const std::uint8_t* lastBytes = nullptr;  // where the bytes were (compared, never read later)
  Bytes lastData;
  bool readTail = false;       // the caller promised 4 readable bytes after the length
  Bytes lastTail;
  // Filled by Trace, which kPadded installs and kOwnBytes does not.
  std::string trace;
};
// Valid between SetUp and TearDown. The factory, the decoder and Trace dereference it unchecked,
// so a visualizer has to be destroyed inside the test body; the padded one still traces from its
// destructor.
Script* g_script = nullptr;

// Records the call before it follows the script, so a decode that throws or answers false is still
// counted and its bytes are still captured.
class CScriptedState final : public IDecoderState {
 public:
  bool Decode(const std::uint8_t* bytes, std::size_t length, platform::CImage& slot) override {
    Script& s = *g_script;
    ++s.decodes;
    s.lastBytes = bytes;
    s.lastData.assign(bytes, bytes + length);
    // Reads 4 bytes beyond length, so the flag may be set only for a call that hands over a padded
    // copy. On a frame's own bytes this would run past the block.
    if (s.readTail) s.lastTail.assign(bytes + length, bytes + length + 4);
    if (s.throwOnDecode)
      throw KestraLib::CException_UserDataError("$Rev: 1 $", "Scripted", 7, L"scripted failure");
    if (!s.answer) return false;
    // One shade fills the whole buffer, so the row flip cannot show here and the first byte of the
    // picture is enough to identify the decode. At 8 by 4 this is 24 * 4 = 96 bytes.
    std::vector<std::uint8_t> buffer(BgrStride(s.width) * s.height, s.shade);
    return WriteDecodedPicture(buffer.data(), s.width, s.height, slot);
  }
};

// The throw is tested before the null answer, so throwOnMake wins when both are scripted.
std::unique_ptr<IDecoderState> MakeScriptedState(const KestraLib::CMotionConfig&) {
  if (g_script->throwOnMake)
    throw KestraLib::CException_UserDataError("$Rev: 1 $", "Scripted", 9, L"cannot build");
  if (!g_script->makeStates) return nullptr;
  ++g_script->statesMade;
  return std::make_unique<CScriptedState>();
}

bool FirstByteIsFive(const std::uint8_t* bytes, std::size_t length) {
  return length > 0 && bytes[0] == 5;
}

void Trace(const char* text) { g_script->trace += text; }

// The two rule sets differ in every number, so a mixed-up line or revision shows in the tests.
// Here 127 is the line reported for a refused format, and the 4 after the lines is the padding
// that Visualize adds.
const CVisualizerRules kPadded{L"H264", "$Rev: 281 $", 127, 150, 265, 4,
                               &MakeScriptedState, &FirstByteIsFive, &Trace};
// Padding 0 makes Visualize hand over the frame's own bytes. The trailing trace function is
// omitted, so this visualizer is built and destroyed silently.
const CVisualizerRules kOwnBytes{L"Mpeg4", "$Rev: 1312 $", 121, 149, 245, 0,
                                 &MakeScriptedState, &FirstByteIsFive};

KestraLib::CMotionConfig Config(const std::wstring& format) {
  return KestraLib::CMotionConfig(format, L"RTP", L"30", 640, 480);
}

// Tests that check time stamps pass their own second and millisecond; the defaults serve those
// that do not care.
std::unique_ptr<KestraLib::CBinary> Frame(const Bytes& bytes, std::int64_t second = 1700000000,
                                          int millisecond = 123) {
  return KestraLib::CBinary::FromBlock(KestraLib::CBinaryBlockAlloc::CreateCopy(
      bytes.data(), static_cast<std::uint32_t>(bytes.size()),
      KestraLib::CTimeStamp(second, millisecond)));
}

// A frame object that holds zero bytes but still has a time stamp, as opposed to a null frame
// pointer.
std::unique_ptr<KestraLib::CBinary> EmptyFrame() {
  return KestraLib::CBinary::FromBlock(
      KestraLib::CBinaryBlockAlloc::CreateCopy(nullptr, 0, KestraLib::CTimeStamp(1700000000, 0)));
}

class MotionVisualizerTest : public ::testing::Test {
 protected:
  void SetUp() override { g_script = &script; }
  void TearDown() override { g_script = nullptr; }

  // Takes the format word from the rules so that the configuration is accepted for either set.
  // With the default script it returns with one state made, so statesMade is already 1.
  std::unique_ptr<CMotionVisualizer> Configured(const CVisualizerRules& rules = kPadded) {
    auto visualizer = std::make_unique<CMotionVisualizer>(rules);
    visualizer->Initialize({{L"ignored", L"1"}}, Config(rules.formatWord));
    return visualizer;
  }

  // GoogleTest builds a new fixture for each test, so the counters and flags start from their
  // defaults every time.
  Script script;
};

// Checks the line and revision as well as the text, because they differ by rule set and by entry
// point. An exception of another type is not caught here and fails the test by escaping.
void ExpectResolutionUnknown(const std::function<void()>& call, int line, const char* revision) {
  try {
    call();
    ADD_FAILURE() << "no throw";
  } catch (const KestraLib::CException_UserDataError& e) {
    EXPECT_STREQ(e.GetWideMessage(), L"Resolution Unknown.");
    EXPECT_STREQ(e.GetFile(), "MotionVisualizer");
    EXPECT_STREQ(e.GetRevision(), revision);
    EXPECT_EQ(e.GetLine(), line);
  }
}

// Runs four cases: never configured and configured without a state, each under both rule sets.
TEST_F(MotionVisualizerTest, without_a_decoder_state_decoding_throws_resolution_unknown) {
  for (const bool configured : {false, true}) {
    for (const CVisualizerRules* rules : {&kPadded, &kOwnBytes}) {
      CMotionVisualizer visualizer(*rules);
      if (configured) {
        // Has to be set before SetMotionConfig, because the state is built during that call.
        script.makeStates = false;  // a configuration without what the decoder needs
        visualizer.SetMotionConfig(Config(rules->formatWord));
        // The configuration is held even though no state came out of it, so a non-null
        // configuration does not mean that decoding is possible.
        ASSERT_NE(visualizer.GetMotionConfig(), nullptr);
      } else {
        EXPECT_EQ(visualizer.GetMotionConfig(), nullptr);
        // makeStates is still true here, so if Reset built a state without a configuration, the
        // calls below would decode instead of throwing.
        visualizer.Reset();  // nothing to rebuild
      }
      ExpectResolutionUnknown([&] { visualizer.Visualize(Frame({1, 2})); },
                              rules->visualizeResolutionLine, rules->revision);
      // ToJpeg reports the line of Visualize, not one of its own, while VisualizeInto below has a
      // separate line.
      ExpectResolutionUnknown([&] { visualizer.ToJpeg(Frame({1, 2})); },
                              rules->visualizeResolutionLine, rules->revision);
      std::unique_ptr<KestraLib::CPicture> picture;
      ExpectResolutionUnknown([&] { visualizer.VisualizeInto(picture, Frame({1, 2})); },
                              rules->visualizeIntoResolutionLine, rules->revision);
      // Also for empty frames: the state is checked first.
      ExpectResolutionUnknown([&] { visualizer.Visualize(EmptyFrame()); },
                              rules->visualizeResolutionLine, rules->revision);
      EXPECT_EQ(script.decodes, 0);
      // The key-frame test only reads the frame.
      EXPECT_TRUE(visualizer.IsKeyFrame(*Frame({5, 0})));
      EXPECT_FALSE(visualizer.IsKeyFrame(*Frame({4, 0})));
      script.makeStates = true;
    }
  }
}

// The comparison is exact: a change of case, a space at either end or an added dot is enough for
// refusal.
TEST_F(MotionVisualizerTest, a_format_other_than_the_library_word_is_refused) {
  auto visualizer = Configured();
  // Raw addresses are kept so that the checks after each refusal prove identity, not just equal
  // content.
  const KestraLib::CMotionConfig* held = visualizer->GetMotionConfig();
  const IDecoderState* state = visualizer->GetHolder()->GetDecoderState();
  for (const wchar_t* format : {L"h264", L"H264 ", L" H264", L"Mpeg4", L"H.264"}) {
    try {
      visualizer->SetMotionConfig(Config(format));
      ADD_FAILURE() << "accepted";
    } catch (const KestraLib::CException_CameraDataError& e) {
      EXPECT_STREQ(e.GetWideMessage(), L"Bad MotionConfig.");
      EXPECT_STREQ(e.GetFile(), "MotionVisualizer");
      EXPECT_STREQ(e.GetRevision(), "$Rev: 281 $");
      EXPECT_EQ(e.GetLine(), 127);
    }
    // The format is checked before anything is replaced, so the old configuration and its state
    // both survive a refusal.
    EXPECT_EQ(visualizer->GetMotionConfig(), held);
    EXPECT_EQ(visualizer->GetHolder()->GetDecoderState(), state);
  }
  CMotionVisualizer mpeg4(kOwnBytes);
  try {
    mpeg4.Initialize({}, Config(L"H264"));
    ADD_FAILURE() << "accepted";
  } catch (const KestraLib::CException_CameraDataError& e) {
    EXPECT_EQ(e.GetLine(), 121);
  }
  // A refused first configuration leaves the object as unconfigured as it was before.
  EXPECT_EQ(mpeg4.GetMotionConfig(), nullptr);
  // A configuration without Motion.Format: the configuration's own failure passes through.
  EXPECT_THROW(visualizer->SetMotionConfig(KestraLib::CMotionConfig()), KestraLib::CException);
  EXPECT_EQ(visualizer->GetMotionConfig(), held);
}

TEST_F(MotionVisualizerTest, set_motion_config_replaces_the_holder_unless_building_throws) {
  auto visualizer = Configured();
  EXPECT_EQ(*visualizer->GetMotionConfig(), Config(L"H264"));
  const KestraLib::CMotionConfig other(L"H264", L"HTTP", L"15", 320, 240);
  visualizer->SetMotionConfig(other);
  EXPECT_EQ(*visualizer->GetMotionConfig(), other);
  // One state from Configured and one from the second configuration.
  EXPECT_EQ(script.statesMade, 2);

  // Both pointers refer to objects owned by the visualizer. Reading through held further down is
  // valid only because the failed call must not release them.
  const KestraLib::CMotionConfig* held = visualizer->GetMotionConfig();
  const IDecoderState* state = visualizer->GetHolder()->GetDecoderState();
  script.throwOnMake = true;
  // The new state is built before the old holder is given up, so an exception from the factory
  // changes nothing.
  EXPECT_THROW(visualizer->SetMotionConfig(Config(L"H264")), KestraLib::CException_UserDataError);
  EXPECT_EQ(visualizer->GetMotionConfig(), held);
  EXPECT_EQ(visualizer->GetHolder()->GetDecoderState(), state);
  EXPECT_EQ(*held, other);

  // A new configuration that does not allow a state leaves the object without one.
  script.throwOnMake = false;
  script.makeStates = false;
  // A null answer from the factory is not a failure here: the new holder still takes over, and the
  // working state is lost. Reset treats the same answer differently and keeps its state.
  visualizer->SetMotionConfig(Config(L"H264"));
  EXPECT_EQ(visualizer->GetHolder()->GetDecoderState(), nullptr);
}

TEST_F(MotionVisualizerTest, reset_rebuilds_the_state_or_keeps_it) {
  auto visualizer = Configured();
  const IDecoderState* first = visualizer->GetHolder()->GetDecoderState();
  visualizer->Reset();
  const IDecoderState* second = visualizer->GetHolder()->GetDecoderState();
  // The addresses are sure to differ only if the new state is made while the old one is alive,
  // since a freed address could be handed out again. The count below confirms the rebuild
  // independently.
  EXPECT_NE(second, first);
  EXPECT_EQ(script.statesMade, 2);
  script.makeStates = false;
  // The factory now answers null, and Reset must go on with the second state instead of dropping
  // it.
  visualizer->Reset();
  EXPECT_EQ(visualizer->GetHolder()->GetDecoderState(), second);
}

TEST_F(MotionVisualizerTest, empty_frames_give_nothing_without_touching_the_decoder) {
  auto visualizer = Configured();
  EXPECT_EQ(visualizer->Visualize(EmptyFrame()), nullptr);
  // A null frame pointer counts as an empty frame and is not an error.
  EXPECT_EQ(visualizer->Visualize(nullptr), nullptr);
  EXPECT_EQ(visualizer->ToJpeg(EmptyFrame()), nullptr);
  std::unique_ptr<KestraLib::CPicture> picture;
  EXPECT_FALSE(visualizer->VisualizeInto(picture, EmptyFrame()));
  EXPECT_EQ(picture, nullptr);
  // The stamp differs from the one EmptyFrame carries, so a stamp copied from the empty frame
  // would be noticed.
  auto kept = KestraLib::CPicture::Create(platform::CImage(), KestraLib::CTimeStamp(1600000000, 1));
  KestraLib::CPicture* keptAddress = kept.get();
  EXPECT_FALSE(visualizer->VisualizeInto(kept, EmptyFrame()));
  EXPECT_EQ(kept.get(), keptAddress);
  EXPECT_TRUE(kept->GetTimeStamp() == KestraLib::CTimeStamp(1600000000, 1));
  EXPECT_EQ(script.decodes, 0);
}

// Decode answering false means that there is no picture yet. It comes back as null or false from
// all three calls and must not turn into an exception.
TEST_F(MotionVisualizerTest, a_frame_before_the_start_gives_null_not_an_error) {
  auto visualizer = Configured();
  script.answer = false;
  EXPECT_EQ(visualizer->Visualize(Frame({1, 2, 3})), nullptr);
  EXPECT_EQ(visualizer->ToJpeg(Frame({1, 2, 3})), nullptr);
  std::unique_ptr<KestraLib::CPicture> none;
  EXPECT_FALSE(visualizer->VisualizeInto(none, Frame({1, 2, 3})));
  EXPECT_EQ(none, nullptr);
  // A caller's picture keeps its image and time stamp.
  auto picture = visualizer->Visualize(Frame({1}));
  script.answer = true;
  picture = visualizer->Visualize(Frame({1}, 1650000000, 9));
  ASSERT_NE(picture, nullptr);
  // The buffer address and its first byte together show whether the refused call below replaced
  // the image or wrote into it.
  const std::uint8_t* bits = picture->GetImage().GetBuffer();
  script.answer = false;
  script.shade = 99;
  EXPECT_FALSE(visualizer->VisualizeInto(picture, Frame({1}, 1700000000, 1)));
  EXPECT_EQ(picture->GetImage().GetBuffer(), bits);
  EXPECT_EQ(bits[0], 50);
  EXPECT_TRUE(picture->GetTimeStamp() == KestraLib::CTimeStamp(1650000000, 9));
  // Three refused calls at the top, one more refused Visualize, one that succeeds and the last
  // refused VisualizeInto: 3 + 1 + 1 + 1 = 6. ToJpeg therefore decodes once per call.
  EXPECT_EQ(script.decodes, 6);
}

TEST_F(MotionVisualizerTest, pictures_carry_the_frame_time_stamp) {
  auto visualizer = Configured();
  const KestraLib::CTimeStamp time(1700000123, 456);
  auto picture = visualizer->Visualize(Frame({1, 2}, 1700000123, 456));
  ASSERT_NE(picture, nullptr);
  EXPECT_TRUE(picture->GetTimeStamp() == time);
  EXPECT_EQ(picture->GetImage().GetWidth(), 8);
  EXPECT_EQ(picture->GetImage().GetHeight(), 4);
  EXPECT_FALSE(picture->GetImage().IsTopDown());

  auto jpeg = visualizer->ToJpeg(Frame({1, 2}, 1700000123, 456));
  ASSERT_NE(jpeg, nullptr);
  EXPECT_TRUE(jpeg->GetTimeStamp() == time);
  // The stamp is checked on the binary and on the block beneath it, as both can be asked for it.
  EXPECT_TRUE(jpeg->GetBlock().GetTimeStamp() == time);
  ASSERT_GT(jpeg->GetSize(), 2u);
  // FF D8 is the start-of-image marker that opens a JPEG stream; the size assertion above keeps
  // these two reads inside the data.
  EXPECT_EQ(jpeg->GetData()[0], 0xFF);
  EXPECT_EQ(jpeg->GetData()[1], 0xD8);
}

TEST_F(MotionVisualizerTest, visualize_into_overwrites_a_picture_of_the_same_size_only) {
  auto visualizer = Configured();
  std::unique_ptr<KestraLib::CPicture> picture;
  ASSERT_TRUE(visualizer->VisualizeInto(picture, Frame({1}, 1700000000, 1)));
  ASSERT_NE(picture, nullptr);
  EXPECT_TRUE(picture->GetTimeStamp() == KestraLib::CTimeStamp(1700000000, 1));
  // The picture object and its pixel buffer are followed separately, because a change of size may
  // replace the second but not the first.
  KestraLib::CPicture* holder = picture.get();
  const std::uint8_t* bits = picture->GetImage().GetBuffer();

  script.shade = 77;
  ASSERT_TRUE(visualizer->VisualizeInto(picture, Frame({1}, 1700000000, 2)));
  EXPECT_EQ(picture.get(), holder);
  EXPECT_EQ(picture->GetImage().GetBuffer(), bits);  // same image, overwritten
  EXPECT_EQ(bits[0], 77);
  EXPECT_TRUE(picture->GetTimeStamp() == KestraLib::CTimeStamp(1700000000, 2));

  script.width = 16;
  script.height = 6;
  // A row now takes 48 bytes and there are 6 of them, 288 bytes against 96 before, so a new image
  // is needed inside the same picture object. The old bits pointer must not be read from here on.
  ASSERT_TRUE(visualizer->VisualizeInto(picture, Frame({1}, 1700000000, 3)));
  EXPECT_EQ(picture.get(), holder);
  EXPECT_EQ(picture->GetImage().GetWidth(), 16);
  EXPECT_EQ(picture->GetImage().GetHeight(), 6);
}

TEST_F(MotionVisualizerTest, visualize_hands_a_padded_copy_where_the_rules_say_so) {
  const Bytes bytes = {9, 8, 7, 6, 5};
  for (const CVisualizerRules* rules : {&kPadded, &kOwnBytes}) {
    auto visualizer = Configured(*rules);
    const bool padded = rules->visualizePadding > 0;
    auto frame = Frame(bytes);
    // Taken before the frame is moved into Visualize, since the frame cannot be asked afterwards.
    const std::uint8_t* own = frame->GetData();
    script.readTail = padded;
    ASSERT_NE(visualizer->Visualize(std::move(frame)), nullptr);
    // The length given to the decoder leaves the padding out: 5 bytes arrive as 5 under both rule
    // sets.
    EXPECT_EQ(script.lastData, bytes);
    if (padded) {
      EXPECT_NE(script.lastBytes, own);
      // The padding has to be zeroed, not merely readable.
      EXPECT_EQ(script.lastTail, Bytes(4, 0));
    } else {
      EXPECT_EQ(script.lastBytes, own);
    }
    // VisualizeInto always hands the frame's own bytes.
    script.readTail = false;
    auto again = Frame(bytes);
    const std::uint8_t* ownAgain = again->GetData();
    std::unique_ptr<KestraLib::CPicture> picture;
    ASSERT_TRUE(visualizer->VisualizeInto(picture, std::move(again)));
    EXPECT_EQ(script.lastBytes, ownAgain);
    EXPECT_EQ(script.lastData, bytes);
  }
}

TEST_F(MotionVisualizerTest, decoder_failures_pass_through_unchanged) {
  auto visualizer = Configured();
  script.throwOnDecode = true;
  // Each pass takes one of the three decoding calls: 0 is Visualize, 1 is ToJpeg, 2 is
  // VisualizeInto.
  for (int call = 0; call < 3; ++call) {
    try {
      std::unique_ptr<KestraLib::CPicture> picture;
      if (call == 0) visualizer->Visualize(Frame({1}));
      if (call == 1) visualizer->ToJpeg(Frame({1}));
      if (call == 2) visualizer->VisualizeInto(picture, Frame({1}));
      ADD_FAILURE() << "no throw";
    } catch (const KestraLib::CException_UserDataError& e) {
      EXPECT_STREQ(e.GetWideMessage(), L"scripted failure");
      // 7 is the line given by the scripted decoder, so the exception was neither wrapped nor
      // thrown anew with the visualizer's own line.
      EXPECT_EQ(e.GetLine(), 7);
    }
  }
}

TEST_F(MotionVisualizerTest, extension_release_image_and_lifetime_trace) {
  {
    auto visualizer = Configured();
    EXPECT_TRUE(visualizer->IsEx());
    KestraLib::IMotionVisualizer& plain = *visualizer;
    EXPECT_NE(dynamic_cast<KestraLib::IMotionVisualizerEx*>(&plain), nullptr);
    int value = 0;
    void* pointer = &value;
    visualizer->ReleaseImage(pointer);
    // The pointer refers to a local variable, so ReleaseImage must neither free it nor set it to
    // null.
    EXPECT_EQ(pointer, &value);
    EXPECT_EQ(script.trace, "CMotionVisualizer::CMotionVisualizer\n");
  }
  // The inner scope has ended, so the destructor has added its line to the one from the
  // constructor.
  EXPECT_EQ(script.trace, "CMotionVisualizer::CMotionVisualizer\nCMotionVisualizer::~CMotionVisualizer\n");
  script.trace.clear();
  // The factory returns a raw pointer that the caller owns, and it is deleted through the
  // interface type.
  KestraLib::IMotionVisualizer* made = NewMotionVisualizer(kOwnBytes);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetMotionConfig(), nullptr);
  delete made;
  // kOwnBytes carries no trace function, so neither building nor deleting wrote anything.
  EXPECT_TRUE(script.trace.empty());
}

}  // namespace
}  // namespace MyCamera
