// The H.264 unit modes of CRtspSession::GetFrame as frame-level tables: single-unit mode (one
// complete NAL unit per call, the rest of the frame left queued), raw NAL mode (the payloads
// back to back, type 40), and the NAL unit type recorded for the non-VCL filter.
#include "RtpTestSupport.h"

#include <gtest/gtest.h>

using namespace rtptest;

namespace {

class UnitSession {
 public:
  UnitSession() : session({}, "trackID=0", 96, 90000) {
    EXPECT_FALSE(session.Open(true, &first, false, 0));
    session.SetKeepBufferLimit(1 << 30);
  }
  void Feed(std::uint32_t timestamp, const Bytes& payload) {
    const Bytes b = Rtp(seq++, timestamp, payload);
    session.OnPacket(b.data(), static_cast<int>(b.size()), CRtspSession::kSelectorRtp);
  }
  // Each call's unit and recorded type until no frame is complete.
  std::vector<std::pair<Bytes, int>> Drain(bool singleUnit) {
    std::vector<std::pair<Bytes, int>> out;
    while (session.GetFrame(&unit, singleUnit)) out.emplace_back(unit, session.GetRecordedNalType());
    return out;
  }

  std::uint16_t seq = 1;
  CFirstSenderReport first;
  CRtspSession session;
  Bytes unit;
};

const Bytes kSps{0x67, 0x42, 0x00}, kPps{0x68, 0xCE}, kIdr{0x65, 0x88, 0x01};
Bytes Sc(const Bytes& nal) {
  Bytes out{0, 0, 1};
  out.insert(out.end(), nal.begin(), nal.end());
  return out;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(RtspSessionUnitModes, SingleUnitHandsOutOneNalUnitPerCall) {
  UnitSession s;
  s.Feed(3000, kSps);
  s.Feed(3000, kPps);
  s.Feed(3000, kIdr);
  s.Feed(6000, {0x41, 0x9A});  // the next frame completes the first
  const auto got = s.Drain(true);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], std::make_pair(Sc(kSps), 7));
  EXPECT_EQ(got[1], std::make_pair(Sc(kPps), 8));
  EXPECT_EQ(got[2], std::make_pair(Sc(kIdr), 5));
}

TEST(RtspSessionUnitModes, SingleUnitKeepsAStapAWithTheFollowingIdr) {
  UnitSession s;
  const Bytes stap{0x78, 0x00, 0x03, 0x67, 0x42, 0x00, 0x00, 0x02, 0x68, 0xCE};
  s.Feed(3000, stap);
  s.Feed(3000, kIdr);
  s.Feed(6000, {0x41, 0x9A});
  const auto got = s.Drain(true);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], std::make_pair(Cat({Sc(kSps), Sc(kPps), Sc(kIdr)}), 5));
}

TEST(RtspSessionUnitModes, SingleUnitFuAEndsAtItsEndFragment) {
  UnitSession s;
  s.Feed(3000, {0x7C, 0x85, 0xA1});  // FU-A start of an IDR
  s.Feed(3000, {0x7C, 0x45, 0xA2});  // its end
  s.Feed(3000, {0x41, 0x01});        // a slice of the same frame
  s.Feed(6000, {0x41, 0x02});
  const auto got = s.Drain(true);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], std::make_pair(Bytes{0, 0, 1, 0x65, 0xA1, 0xA2}, 28));
  EXPECT_EQ(got[1], std::make_pair(Bytes{0, 0, 1, 0x41, 0x01}, 1));
}

TEST(RtspSessionUnitModes, WithoutSingleUnitTheWholeFrameComesAtOnce) {
  UnitSession s;
  s.Feed(3000, kSps);
  s.Feed(3000, kPps);
  s.Feed(3000, kIdr);
  s.Feed(6000, {0x41, 0x9A});
  const auto got = s.Drain(false);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], std::make_pair(Cat({Sc(kSps), Sc(kPps), Sc(kIdr)}), 5));
}

TEST(RtspSessionUnitModes, RawModePassesThePayloadsBackToBack) {
  for (const bool singleUnit : {false, true}) {
    SCOPED_TRACE(singleUnit);
    UnitSession s;
    s.session.SetRawNalMode(true);
    s.Feed(3000, kSps);
    s.Feed(3000, {0x7C, 0x85, 0xA1});
    s.Feed(3000, {0x7C, 0x45, 0xA2});
    s.Feed(6000, {0x41, 0x9A});
    const auto got = s.Drain(singleUnit);
    ASSERT_EQ(got.size(), 1u);  // the frame end is not set in raw mode: the whole frame
    EXPECT_EQ(got[0], std::make_pair(Cat({kSps, {0x7C, 0x85, 0xA1}, {0x7C, 0x45, 0xA2}}), 40));
  }
}

TEST(RtspSessionUnitModes, RecordedTypeIsThatOfTheLastPayload) {
  const struct {
    const char* name;
    Bytes payload;
    int type;
  } cases[] = {{"sps", kSps, 7}, {"stap_a", {0x78, 0x00, 0x02, 0x68, 0xCE}, 24}, {"slice", {0x41, 0x01}, 1},
               {"idr", kIdr, 5}, {"sei", {0x06, 0x05}, 6}};
  for (const auto& c : cases) {
    UnitSession s;
    EXPECT_EQ(s.session.GetRecordedNalType(), 255);
    s.Feed(3000, c.payload);
    s.Feed(6000, {0x41, 0x01});
    ASSERT_EQ(s.Drain(false).size(), 1u) << c.name;
    EXPECT_EQ(s.session.GetRecordedNalType(), c.type) << c.name;
  }
}

}  // namespace
