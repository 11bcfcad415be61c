// ScanMpeg4Frame over hand-made frames (headers at offset 0 or later, user data, every VOP
// coding type, frames without a VOP or behind junk), and the header and intra tests.
#include "media/Mpeg4Frame.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <vector>

namespace MyCamera {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Sections of a stream (start code and a few bytes), with their lengths in the comments.
const Bytes kVos = {0, 0, 1, 0xB0, 0xF5};                // 5
const Bytes kVisualObject = {0, 0, 1, 0xB5, 0x0E, 0x10};  // 6
const Bytes kVol = {0, 0, 1, 0x20, 0x08, 0xC8};          // 6
const Bytes kGov = {0, 0, 1, 0xB3, 0x00, 0x10, 0x07};    // 7
const Bytes kUserData = {0, 0, 1, 0xB2, 'x', 'y'};       // 6
const Bytes kIVop = {0, 0, 1, 0xB6, 0x10, 0x60};         // top bits 00: I
const Bytes kPVop = {0, 0, 1, 0xB6, 0x50, 0x60};         // 01: P
const Bytes kBVop = {0, 0, 1, 0xB6, 0x90};               // 10: B
const Bytes kSVop = {0, 0, 1, 0xB6, 0xC0};               // 11: S

struct ScanCase {
  const char* name;
  Bytes frame;
  bool found;
  Mpeg4FrameInfo info;  // vos, vos length, gov, gov length, user data, its length, vop, flags, type
};
void PrintTo(const ScanCase& c, std::ostream* out) { *out << c.name; }

const ScanCase kScanCases[] = {
    // A VOS at offset 0 is not extended to the GOV; the GOV runs up to the VOP.
    {"vos_at_zero", Join({kVos, kVisualObject, kVol, kGov, kIVop}), true, {0, 5, 17, 7, 0, 0, 24, 0x03, 1}},
    {"same_behind_two_junk_bytes", Join({{0xAA, 0xBB}, kVos, kVisualObject, kVol, kGov, kIVop}), false, {}},
    // Headers without a VOP: false, with what was seen.
    {"no_vop", Join({kVos, kVisualObject, kVol, kGov, kUserData}), false, {0, 5, 17, 7, 24, 0, 0, 0x07, 0}},
    // A VOS after another start code: the GOV ends it.
    {"vos_later_ended_by_gov", Join({kVisualObject, kVos, kGov, kPVop}), true, {6, 5, 11, 7, 0, 0, 18, 0x03, 2}},
    // Without a GOV the VOS runs up to the user data, and the VOP extends it over the user data.
    {"vos_later_user_data", Join({kVisualObject, kVos, kUserData, kIVop}), true, {6, 11, 0, 0, 11, 6, 17, 0x05, 1}},
    // After a GOV, user data ends the GOV; the VOP then extends it over the user data.
    {"gov_ended_by_user_data", Join({kVisualObject, kGov, kUserData, kBVop}), true, {0, 0, 6, 13, 13, 6, 19, 0x06, 4}},
    {"video_object_1", Join({{0, 0, 1, 0x01, 0x00}, kSVop}), true, {0, 5, 0, 0, 0, 0, 5, 0x01, 8}},
    {"vop_only", kPVop, true, {0, 0, 0, 0, 0, 0, 0, 0x00, 2}},
    {"vop_coding_byte_outside", {0, 0, 1, 0xB6}, true, {0, 0, 0, 0, 0, 0, 0, 0x00, 0}},
    // A header repeated at the end keeps no length of the earlier one (offset + length stays inside).
    {"repeated_gov_without_end", Join({kGov, {0xAA}, kGov}), false, {0, 0, 8, 0, 0, 0, 0, 0x02, 0}},
    // A start code without its code byte at the end is no start code.
    {"start_code_cut_at_end", Join({kVisualObject, kVos, {0, 0, 1}}), false, {6, 0, 0, 0, 0, 0, 0, 0x01, 0}},
    {"three_bytes", {0, 0, 1}, false, {}},
    {"four_zero_bytes", {0, 0, 0, 1}, false, {}},
};

class ScanMpeg4FrameTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanMpeg4FrameTest, FindsHeadersAndTheFirstVop) {
  const ScanCase& c = GetParam();
  Mpeg4FrameInfo info;
  info.vosOffset = 99;  // cleared by the scan
  EXPECT_EQ(ScanMpeg4Frame(c.frame.data(), c.frame.size(), info), c.found);
  EXPECT_EQ(info.vosOffset, c.info.vosOffset);
  EXPECT_EQ(info.vosLength, c.info.vosLength);
  EXPECT_EQ(info.govOffset, c.info.govOffset);
  EXPECT_EQ(info.govLength, c.info.govLength);
  EXPECT_EQ(info.userDataOffset, c.info.userDataOffset);
  EXPECT_EQ(info.userDataLength, c.info.userDataLength);
  EXPECT_EQ(info.vopOffset, c.info.vopOffset);
  EXPECT_EQ(info.flags, c.info.flags);
  EXPECT_EQ(info.codingType, c.info.codingType);
}

INSTANTIATE_TEST_SUITE_P(Frames, ScanMpeg4FrameTest, ::testing::ValuesIn(kScanCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScanMpeg4Frame, NullFrame) {
  Mpeg4FrameInfo info;
  EXPECT_FALSE(ScanMpeg4Frame(nullptr, 10, info));
}

TEST(Mpeg4Frame, HeaderAndIntraTests) {
  const struct {
    const char* name;
    Bytes frame;
    bool header, intra;
  } cases[] = {
      {"vos", {0, 0, 1, 0xB0}, true, false},
      {"video_object_1", {0, 0, 1, 0x01}, true, false},
      {"vos_and_i_vop", Join({kVos, kIVop}), true, true},
      {"vos_and_p_vop", Join({kVos, kPVop}), true, false},
      {"i_vop", kIVop, false, true},
      {"gov_and_i_vop", Join({kGov, kIVop}), false, true},
      {"i_vop_of_four_bytes", {0, 0, 1, 0xB6}, false, false},
      {"p_vop", kPVop, false, false},
      {"b_vop", kBVop, false, false},
      {"i_vop_behind_junk", Join({{0xFF}, kIVop}), false, false},
      {"three_bytes", {0, 0, 1}, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsMpeg4HeaderStart(c.frame.data(), c.frame.size()), c.header) << c.name;
    EXPECT_EQ(IsMpeg4IntraFrame(c.frame.data(), c.frame.size()), c.intra) << c.name;
  }
  EXPECT_FALSE(IsMpeg4HeaderStart(nullptr, 8));
  EXPECT_FALSE(IsMpeg4IntraFrame(nullptr, 8));
}

}  // namespace
}  // namespace MyCamera
