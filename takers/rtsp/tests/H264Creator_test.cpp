// CH264Creator: the Annex B bytes of each payload sequence, as a table.
#include "rtsp/H264Creator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// One payload sequence and its outcome. taken[i] is what AddPacket returns for payloads[i], so
// both lists need the same length; annexB is the output of the whole sequence, and frameEnd the
// flag after its last payload.
struct Case {
  const char* name;
  std::vector<Bytes> payloads;
  std::vector<bool> taken;
  Bytes annexB;
  bool frameEnd;
};

// FU-A of an IDR slice (nal_ref_idc 3): indicator 0x7C, headers 0x85 (start), 0x05, 0x45 (end).
const Case kCases[] = {
    {"single_unit", {{0x65, 1, 2}}, {true}, {0, 0, 1, 0x65, 1, 2}, true},
    {"fu_a_three_packets",
     {{0x7C, 0x85, 0xA1, 0xA2}, {0x7C, 0x05, 0xB1}, {0x7C, 0x45, 0xC1, 0xC2}},
     {true, true, true},
     {0, 0, 1, 0x65, 0xA1, 0xA2, 0xB1, 0xC1, 0xC2},
     true},
    {"fu_a_missing_start",
     {{0x41, 9}, {0x7C, 0x05, 0xB1}, {0x7C, 0x45, 0xC1}},
     {true, true, false},
     {0, 0, 1, 0x41, 9, 0xB1},
     true},
    {"fu_a_start_while_open",
     {{0x7C, 0x85, 0xA1}, {0x7C, 0x81, 0xD1}, {0x7C, 0x05, 0xB1}, {0x7C, 0x45, 0xC1}},
     {true, false, true, true},
     {0, 0, 1, 0x65, 0xA1, 0xB1, 0xC1},
     true},
    {"fu_a_start_and_end", {{0x7C, 0xC5, 0xA1}}, {false}, {}, false},
    {"stap_a_sps_pps_idr",
     {{0x78, 0, 3, 0x67, 0x42, 0x00, 0, 2, 0x68, 0xCE, 0, 3, 0x65, 0x88, 0x84}},
     {true},
     {0, 0, 1, 0x67, 0x42, 0x00, 0, 0, 1, 0x68, 0xCE, 0, 0, 1, 0x65, 0x88, 0x84},
     false},
    {"stap_a_size_past_end", {{0x78, 0, 2, 0x67, 0x42, 0, 9, 0x68, 0xCE}}, {true}, {0, 0, 1, 0x67, 0x42}, false},
    {"stap_a_odd_trailing_byte", {{0x78, 0, 1, 0x67, 0}}, {true}, {0, 0, 1, 0x67}, false},
    {"stap_b", {{0x79, 0, 0, 0, 1, 0x65}}, {false}, {}, false},
    {"mtap16", {{0x7A, 0, 0, 0, 1, 0x65}}, {false}, {}, false},
    {"mtap24", {{0x7B, 0, 0, 0, 1, 0x65}}, {false}, {}, false},
    {"fu_b", {{0x7D, 0x85, 0, 0, 0xA1}}, {false}, {}, false},
    {"type_0", {{0x00, 1}}, {false}, {}, false},
    {"fu_a_header_only", {{0x7C}}, {false}, {}, false},
};

class H264CreatorTable : public ::testing::TestWithParam<Case> {};

TEST_P(H264CreatorTable, AnnexBBytes) {
  const Case& c = GetParam();
  Bytes out;
  // One creator takes the whole sequence, because an open fragment carries over from one payload
  // to the next.
  CH264Creator creator(&out);
  // Cleared once and not between payloads, so the check at the end sees the state that the whole
  // sequence leaves.
  std::uint8_t frameEnd = 0;
  for (std::size_t i = 0; i < c.payloads.size(); ++i)
    EXPECT_EQ(creator.AddPacket(c.payloads[i].data(), &frameEnd, static_cast<int>(c.payloads[i].size())), c.taken[i])
        << "payload " << i;
  // A refused payload must add no bytes: in fu_a_start_while_open the 0xD1 is missing. For a FU-A
  // start the unit's first byte is rebuilt from two: the top bits of 0x7C (0x60) and the type in
  // 0x85 (5) give 0x65.
  EXPECT_EQ(out, c.annexB);
  EXPECT_EQ(frameEnd != 0, c.frameEnd);
}

// Case names become part of the test names, so they must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Payloads, H264CreatorTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(H264Creator, RejectsMissingOrEmptyPayload) {
  Bytes out;
  CH264Creator creator(&out);
  std::uint8_t frameEnd = 0, one = 0x65;
  // The length is signed, so zero and negative values are tried with a valid pointer, and null
  // with a positive length.
  EXPECT_FALSE(creator.AddPacket(nullptr, &frameEnd, 3));
  EXPECT_FALSE(creator.AddPacket(&one, &frameEnd, 0));
  EXPECT_FALSE(creator.AddPacket(&one, &frameEnd, -1));
  EXPECT_TRUE(out.empty());
}

}  // namespace
