// CRtspSession fed directly (OnPacket, ParseRtcp) and over loopback from a "camera" of two UDP
// sockets: frame assembly, the time line, the end flags, the receiver reports and their figures.
#include "RtpTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace rtptest;

namespace {

// A session without sockets (no destination), fed by the test, on a clock the test moves.
class DirectSession {
 public:
  // Opens a session whose packets come from Feed and FeedRtcp. Without a report object from the
  // caller it falls back to ownFirst, so tests of a single medium need none; two media that must
  // share a time line are given the same object.
  explicit DirectSession(bool h264 = false, CFirstSenderReport* first = nullptr, unsigned clockRate = 90000)
      : session({}, "trackID=0", 96, clockRate) {
    // The lambda reads now at the moment the session asks for the time, so a later change of now
    // takes effect at once. It captures this, so the object must stay where it was built.
    session.SetClock([this] { return now; });
    // False is the expected result: without a destination there are no sockets to open, yet the
    // session still takes packets through OnPacket.
    EXPECT_FALSE(session.Open(h264, first ? first : &ownFirst, false, 0));
    // 1 << 30 bytes is far above what these tests queue, so an overflow can arise just where a
    // test lowers the limit.
    session.SetKeepBufferLimit(1 << 30);
  }
  void Feed(const Bytes& b) { session.OnPacket(b.data(), static_cast<int>(b.size()), CRtspSession::kSelectorRtp); }
  void FeedRtcp(const Bytes& b) { session.OnPacket(b.data(), static_cast<int>(b.size()), CRtspSession::kSelectorRtcp); }
  // Null means that no frame is complete yet. accessUnit is rewritten by the call, so a test must
  // read it before asking for the next frame.
  std::unique_ptr<RtpFrame> Frame() { return session.GetFrame(&accessUnit); }
  // The wall time given to a lone packet of this timestamp (read back through the next frame).
  double TimeOf(std::uint32_t timestamp) {
    // The second packet has another timestamp and so ends the frame of the first. On a repeated
    // call the packet held since the previous call comes out first, which is why the loop keeps
    // the time of the last frame it gets.
    Feed(Rtp(seq++, timestamp, {1}));
    Feed(Rtp(seq++, timestamp + 1, {2}));
    std::unique_ptr<RtpFrame> f;
    double t = 0;
    while ((f = Frame())) t = f->wallTime;
    // The held packet (timestamp + 1) stays; the caller's next packet completes it.
    return t;
  }

  // Seconds. Neighbouring doubles of this size lie about 2.4e-7 apart, and EXPECT_DOUBLE_EQ allows
  // four such steps, roughly a microsecond.
  double now = 1.7e9;
  // Numbers the packets of TimeOf; tests that call Feed directly choose their own sequence
  // numbers.
  std::uint16_t seq = 1;
  // Declared before session and so destroyed after it: the pointer given to Open stays valid as
  // long as the session lives.
  CFirstSenderReport ownFirst;
  CRtspSession session;
  std::vector<std::uint8_t> accessUnit;
};

std::string Text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }
Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// D carries the timestamp of the first frame, but C has already closed that one. D differs from C,
// so it closes C and starts a new frame, which E closes in turn. The missing sequence number 4
// does not hold anything back.
TEST(RtspSessionFrames, LastFrameHeldAndLatePacketIsAFrameOfItsOwn) {
  DirectSession d;
  d.Feed(Rtp(1, 1000, B("A")));
  d.Feed(Rtp(2, 1000, B("B")));
  EXPECT_EQ(d.Frame(), nullptr) << "incomplete until the next frame begins";
  d.Feed(Rtp(3, 4000, B("C")));
  d.Feed(Rtp(5, 1000, B("D")));  // late, after the next frame began
  d.Feed(Rtp(6, 7000, B("E")));
  auto f1 = d.Frame(), f2 = d.Frame(), f3 = d.Frame();
  ASSERT_TRUE(f1 && f2 && f3);
  EXPECT_EQ(Text(f1->data), "AB");
  // rtpTime counts from the first packet's timestamp: 1000 - 1000 = 0 here, 4000 - 1000 = 3000 for
  // C, and 0 again for the late D.
  EXPECT_EQ(f1->rtpTime, 0u);
  EXPECT_EQ(f1->payloadType, 96);
  EXPECT_EQ(Text(f2->data), "C");
  EXPECT_EQ(f2->rtpTime, 3000u);
  EXPECT_EQ(Text(f3->data), "D");
  EXPECT_EQ(f3->rtpTime, 0u);
  EXPECT_EQ(d.Frame(), nullptr) << "the last frame is held";
}

// A and B share timestamp 1000, so the payload type alone separates them. C then closes B through
// its new timestamp.
TEST(RtspSessionFrames, PayloadTypeChangeEndsAFrame) {
  DirectSession d;
  d.Feed(Rtp(1, 1000, B("A"), 96));
  d.Feed(Rtp(2, 1000, B("B"), 97));
  d.Feed(Rtp(3, 2000, B("C"), 97));
  auto f1 = d.Frame(), f2 = d.Frame();
  ASSERT_TRUE(f1 && f2);
  EXPECT_EQ(Text(f1->data), "A");
  EXPECT_EQ(f2->payloadType, 97);
}

// The second and third payloads are the two fragments of one FU-A unit. Its NAL header is rebuilt
// from both leading bytes: the upper three bits of 0x7C (0x60) and the type 5 in 0x85 give 0x65.
TEST(RtspSessionFrames, H264PayloadsBecomeAnAccessUnit) {
  DirectSession d(true);
  d.Feed(Rtp(1, 3000, {0x67, 0x42}));
  d.Feed(Rtp(2, 3000, {0x7C, 0x85, 0xA1}));
  d.Feed(Rtp(3, 3000, {0x7C, 0x45, 0xA2}));
  d.Feed(Rtp(4, 6000, {0x41, 0x01}));
  auto f = d.Frame();
  ASSERT_TRUE(f);
  EXPECT_EQ(d.accessUnit, (Bytes{0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x65, 0xA1, 0xA2}));
  // data keeps the payloads as received, fragment headers included and without start codes; the
  // rebuilt form is in accessUnit alone.
  EXPECT_EQ(f->data, (Bytes{0x67, 0x42, 0x7C, 0x85, 0xA1, 0x7C, 0x45, 0xA2}));
  EXPECT_EQ(d.Frame(), nullptr);
  EXPECT_TRUE(d.accessUnit.empty()) << "cleared on every call";
}

TEST(RtspSessionFrames, PayloadStartSkipsCsrcsAndExtension) {
  DirectSession d;
  Bytes p = Rtp(1, 1000, {});
  // 0x91 is version 2 (0x80), the extension bit (0x10) and a CSRC count of 1. The payload then
  // starts at 12 + 4 + 4 + 4 = 24: fixed header, CSRC, extension header and one extension word.
  p[0] = 0x91;                                  // one CSRC, extension
  p.insert(p.end(), {9, 9, 9, 9});              // CSRC
  p.insert(p.end(), {0xBE, 0xDE, 0, 1, 7, 7, 7, 7});  // extension of one word
  p.insert(p.end(), {'P'});
  d.Feed(p);
  d.Feed(Rtp(2, 2000, B("Q")));
  auto f = d.Frame();
  ASSERT_TRUE(f);
  EXPECT_EQ(Text(f->data), "P");
}

// Packet 2 completes the empty frame of timestamp 1000. The first call to Frame must pass over it
// and return B at once, as a caller that gets null would take it that nothing is ready.
TEST(RtspSessionFrames, FrameWithoutPayloadBytesIsDroppedNotBlocking) {
  DirectSession d;
  d.Feed(Rtp(1, 1000, {}));
  d.Feed(Rtp(2, 2000, B("B")));
  d.Feed(Rtp(3, 3000, B("C")));
  auto f = d.Frame();
  ASSERT_TRUE(f);
  EXPECT_EQ(Text(f->data), "B");
}

// Datagrams whose header does not fit are dropped before queueing (they would join frame 1000).
TEST(RtspSessionFrames, MalformedDatagramsAreDropped) {
  // One case per bound of the header. Eleven bytes are one short of the fixed 12; 0x8F announces
  // 15 CSRCs, 60 bytes where 4 follow; 0x90 needs a 4-byte extension header where 2 follow; the
  // last one announces 50 words, 200 bytes, where 4 follow.
  const struct {
    const char* name;
    Bytes datagram;
  } cases[] = {
      {"eleven_bytes", [] { Bytes b = Rtp(9, 1000, {}); b.resize(11); return b; }()},
      {"version_1", [] { Bytes b = Rtp(9, 1000, B("VV")); b[0] = 0x40; return b; }()},
      {"csrcs_past_end", [] { Bytes b = Rtp(9, 1000, B("CCCC")); b[0] = 0x8F; return b; }()},
      {"extension_header_cut", [] { Bytes b = Rtp(9, 1000, B("XX")); b[0] = 0x90; return b; }()},
      {"extension_past_end", [] { Bytes b = Rtp(9, 1000, {0xBE, 0xDE, 0, 50, 1, 2, 3, 4}); b[0] = 0x90; return b; }()},
  };
  for (const auto& c : cases) {
    DirectSession d;
    d.Feed(Rtp(1, 1000, B("A")));
    d.Feed(c.datagram);
    d.Feed(Rtp(2, 2000, B("B")));
    auto f = d.Frame();
    ASSERT_TRUE(f) << c.name;
    EXPECT_EQ(Text(f->data), "A") << c.name;
  }
}

// ---- time line ----

TEST(RtspSessionTime, BeforeAnySenderReportLocalClockPlusRtpTime) {
  DirectSession d;
  const double start = d.now;
  // The first timestamp becomes the reference and is given the local clock's value unchanged.
  EXPECT_DOUBLE_EQ(d.TimeOf(900000), start);
  d.now += 5;  // the local clock moves; the reference stays
  // 9000 ticks at 90000 per second are 0.1 s. The next line goes the same distance below the
  // reference, so the difference has to be taken as signed.
  EXPECT_DOUBLE_EQ(d.TimeOf(900000 + 9000), start + 0.1);
  EXPECT_DOUBLE_EQ(d.TimeOf(900000 - 9000), start - 0.1);
}

TEST(RtspSessionTime, WallTimesContinueAcrossTimestampWrap) {
  DirectSession d;
  const double start = d.now;
  // Adding 90000 to this value passes 2^32 and leaves 44999. Read without regard to the wrap, the
  // second time would lie about 13 hours before the first instead of one second after it.
  const std::uint32_t near = 0xFFFFFFFFu - 45000;
  EXPECT_DOUBLE_EQ(d.TimeOf(near), start);
  EXPECT_NEAR(d.TimeOf(near + 90000), start + 1.0, 1e-9);  // wrapped timestamp
}

TEST(RtspSessionTime, ReferenceRenewedAfter36000Seconds) {
  DirectSession d;
  const double start = d.now;
  EXPECT_DOUBLE_EQ(d.TimeOf(1000), start);
  // 90 ticks after the reference are 1 ms, although the local clock has moved by ten hours: at
  // exactly 36000 s the old reference still holds.
  d.now = start + 36000;  // not beyond: kept
  EXPECT_NEAR(d.TimeOf(1000 + 90), start + 0.001, 1e-9);
  d.now = start + 36000.5;  // beyond: a new reference
  EXPECT_DOUBLE_EQ(d.TimeOf(1000 + 180), start + 36000.5);
}

TEST(RtspSessionTime, AfterSenderReportTheReportsMapping) {
  DirectSession d;
  const double arrival = d.now;
  const std::uint32_t ntp = 3900000000u;
  // The report ties camera time ntp and RTP timestamp 500000 to the local arrival time, so a
  // packet 90000 ticks later lies one second after arrival.
  d.FeedRtcp(SenderReport(7, ntp, 0, 500000));
  EXPECT_NEAR(d.TimeOf(500000 + 90000), arrival + 1.0, 1e-6);
  d.now += 10;
  // The fraction 0x80000000 is half a second, and 945000 / 90000 is 10.5 s as well. The report
  // arrives after 10 s of local time, yet the expected value follows the camera's 10.5 s: later
  // reports do not pull the time line towards their arrival.
  d.FeedRtcp(SenderReport(7, ntp + 10, 0x80000000u, 500000 + 945000));  // camera time +10.5 s
  EXPECT_NEAR(d.TimeOf(500000 + 945000 + 45000), arrival + 10.5 + 0.5, 1e-6);
}

TEST(RtspSessionTime, VideoAndAudioSharingTheFirstReportLieOnOneTimeLine) {
  // Both sessions hold a pointer to this object, so it is declared before them and outlives them.
  CFirstSenderReport first;
  DirectSession video(false, &first, 90000), audio(false, &first, 8000);
  const double arrival = video.now;
  const std::uint32_t ntp = 3900000000u;
  video.FeedRtcp(SenderReport(1, ntp, 0, 1000));
  // 0x40000000 is a quarter of a second. Were the audio mapped to its own arrival, its time below
  // would be 0.3 + 0.75 = 1.05 s instead of 1.0 s, and sound would lag the picture by 50 ms.
  audio.now = arrival + 0.3;  // the audio report comes later, for camera time +0.25 s
  audio.FeedRtcp(SenderReport(2, ntp, 0x40000000u, 20000));
  // Camera time ntp + 1 in both media.
  const double v = video.TimeOf(1000 + 90000);
  // 6000 ticks at 8000 per second are 0.75 s, which added to the report's 0.25 s give camera time
  // ntp + 1.
  const double a = audio.TimeOf(20000 + 6000);
  EXPECT_NEAR(v, arrival + 1.0, 1e-6);
  EXPECT_NEAR(a, v, 1e-6);
}

// ---- end flags ----

TEST(RtspSessionFlags, TimestampJumpBeyondThreshold) {
  // The threshold of 30 s is 2,700,000 ticks at 90 kHz. Exactly that distance is still accepted
  // and one tick more is flagged, in both directions.
  const struct {
    const char* name;
    std::int64_t jump;
    bool flagged;
  } cases[] = {
      {"forward_at_threshold", 30LL * 90000, false},
      {"forward_beyond", 30LL * 90000 + 1, true},
      {"backward_beyond", -(30LL * 90000 + 1), true},
      {"backward_at_threshold", -30LL * 90000, false},
  };
  for (const auto& c : cases) {
    DirectSession d;
    d.session.SetClockChangeThreshold(30);
    d.Feed(Rtp(1, 5000000, B("A")));
    d.Feed(Rtp(2, static_cast<std::uint32_t>(5000000 + c.jump), B("B")));
    EXPECT_EQ(d.session.IsClockChanged(), c.flagged) << c.name;
    if (c.flagged) {
      d.Feed(Rtp(3, static_cast<std::uint32_t>(5000000 + c.jump + 3000), B("C")));
      // Frame A stays incomplete: neither the jumping packet nor the one after it closes it.
      EXPECT_EQ(d.Frame(), nullptr) << c.name << ": later packets are dropped";
    }
  }
}

// The two reports arrive 100 s apart on the local clock while the camera's clock advances by 100 +
// drift, so the drift is what gets compared with the threshold. The RTP timestamps move by just
// 1000 ticks and cannot raise the flag themselves.
TEST(RtspSessionFlags, SenderReportsDriftingBeyondThreshold) {
  const struct {
    double drift;
    bool flagged;
  } cases[] = {{29.0, false}, {31.0, true}, {-31.0, true}};
  for (const auto& c : cases) {
    DirectSession d;
    d.session.SetClockChangeThreshold(30);
    const std::uint32_t ntp = 3900000000u;
    d.FeedRtcp(SenderReport(7, ntp, 0, 1000));
    d.Feed(Rtp(1, 1000, B("A")));
    d.now += 100;
    d.FeedRtcp(SenderReport(7, static_cast<std::uint32_t>(ntp + 100 + c.drift), 0, 2000));
    // A report by itself does not raise the flag; the comparison shows at the next RTP packet.
    EXPECT_FALSE(d.session.IsClockChanged());
    d.Feed(Rtp(2, 2000, B("B")));
    EXPECT_EQ(d.session.IsClockChanged(), c.flagged) << c.drift;
  }
}

// The limit is held against the bytes already queued, without the arriving packet. Two packets
// make 224: with a limit of 224 the third is no overflow, with 223 it is.
TEST(RtspSessionFlags, QueueAtTheLimitAgainstOneByteOver) {
  for (const int over : {0, 1}) {
    DirectSession d;
    d.Feed(Rtp(1, 1000, Bytes(100)));  // 112 bytes each
    d.Feed(Rtp(2, 1000, Bytes(100)));
    d.session.SetKeepBufferLimit(224 - over);
    d.Feed(Rtp(3, 2000, Bytes(100)));
    EXPECT_EQ(d.session.IsOverflowed(), over == 1) << "over " << over;
    if (over) {
      d.Feed(Rtp(4, 3000, Bytes(100)));  // dropped: the frame of 2000 stays incomplete
      // The third packet raised the flag but was still queued, and so it completed the frame of
      // 1000.
      EXPECT_TRUE(d.Frame());
      EXPECT_EQ(d.Frame(), nullptr);
    }
  }
}

TEST(RtspSessionFlags, WaitForFrameEndsOnACompleteFrameOrAFlag) {
  DirectSession d;
  EXPECT_FALSE(d.session.WaitForFrame(20));
  d.Feed(Rtp(1, 1000, B("A")));
  EXPECT_FALSE(d.session.WaitForFrame(20));
  // The second packet comes from another thread while this one waits, so the wait has to be woken
  // by it. The long timeout is an upper bound for slow machines, not an expected duration. The
  // thread is joined before the session is used further.
  std::thread feeder([&] { d.Feed(Rtp(2, 2000, B("B"))); });
  EXPECT_TRUE(d.session.WaitForFrame(10000));
  feeder.join();
  EXPECT_TRUE(d.Frame());
  DirectSession bye;
  // The sender report has to lead: a BYE at the start of a compound is not taken, as the table in
  // TruncatedCompoundsAreReadInsideTheirBytes shows.
  std::thread sender([&] { bye.FeedRtcp(Join({SenderReport(1, 3900000000u, 0, 0), Bye(1)})); });
  EXPECT_TRUE(bye.session.WaitForFrame(10000));
  sender.join();
  EXPECT_TRUE(bye.session.IsByeReceived());
}

// ---- RTCP reading ----

// Compounds whose lengths do not fit: nothing read outside them, and the cut parts not taken.
TEST(RtspSessionRtcp, TruncatedCompoundsAreReadInsideTheirBytes) {
  const Bytes sr = SenderReport(7, 3900000000u, 0, 1000);
  // An RTCP length field counts 32-bit words less one. Length 4 therefore means 20 bytes, which
  // fit the datagram but not a sender report; length 5 in the cut BYE means 24 bytes where 8 are
  // present. The last two cases are whole but refused for their first packet: it must be a report
  // and have no padding bit (0x20).
  const struct {
    const char* name;
    Bytes compound;
    bool bye;
  } cases[] = {
      {"sr_length_past_end", Bytes(sr.begin(), sr.begin() + 20), false},
      {"sr_short_of_28", [] { Bytes b{0x80, 200, 0, 4}; b.resize(20, 0); return b; }(), false},
      {"bye_past_end", Join({sr, Bytes{0x81, 203, 0, 5, 0, 0, 0, 1}}), false},
      {"bye_of_4_bytes", Join({sr, Bytes{0x80, 203, 0, 0}}), false},
      {"whole_bye", Join({sr, Bye(7)}), true},
      {"bye_first", Bye(7), false},
      {"padding_first", [&] { Bytes b = Join({sr, Bye(7)}); b[0] |= 0x20; return b; }(), false},
  };
  for (const auto& c : cases) {
    DirectSession d;
    d.FeedRtcp(c.compound);
    EXPECT_EQ(d.session.IsByeReceived(), c.bye) << c.name;
  }
  // A cut SR is not taken: wall times stay on the local clock.
  DirectSession d;
  const Bytes cut(sr.begin(), sr.begin() + 20);
  d.FeedRtcp(cut);
  EXPECT_DOUBLE_EQ(d.TimeOf(1000), d.now);
}

// Loss and the extended highest sequence number past the 16-bit wrap: every 100th of 70,000
// packets dropped.
TEST(RtspSessionRtcp, LossFiguresPastTheSequenceWrap) {
  for (const std::uint16_t first : {std::uint16_t{0}, std::uint16_t{60000}}) {
    DirectSession d;
    d.FeedRtcp(SenderReport(0x5555, 3900000000u, 0, 0));
    // The first block built for a new sender is empty and restarts the counts, so this call uses
    // it up before the packets. Without it the second call would report nothing.
    d.session.BuildReceiverReportBlock();  // a new sender: statistics restart
    int dropped = 0;
    for (int i = 0; i < 70000; ++i) {
      // Dropping at remainder 50 leaves the first and last packet (remainder 99) in place, so the
      // expected count runs over the full 70000 and 700 are lost.
      if (i % 100 == 50) {
        ++dropped;
        continue;
      }
      // The sequence number wraps in the cast. The frames are not fetched, but 69300 packets of 13
      // bytes stay well below the queue limit.
      d.Feed(Rtp(static_cast<std::uint16_t>(first + i), static_cast<std::uint32_t>(i) * 3000u, {1}));
    }
    d.session.BuildReceiverReportBlock();
    const auto block = d.session.GetReportBlock();
    const auto be32 = [&](int at) {
      return (std::uint32_t{block[at]} << 24) | (std::uint32_t{block[at + 1]} << 16) |
             (std::uint32_t{block[at + 2]} << 8) | block[at + 3];
    };
    EXPECT_EQ(be32(0), 0x00005555u) << "source as received";
    // The second word holds the fraction lost in its upper 8 bits and the cumulative loss in the
    // lower 24.
    EXPECT_EQ(be32(4) & 0xFFFFFFu, static_cast<std::uint32_t>(dropped)) << first;
    // The fraction is in 256ths and rounded down: 256 * 700 / 70000 = 2.56 gives 2.
    EXPECT_EQ(be32(4) >> 24, 256u * 700 / 70000) << first;
    // The upper 16 bits count the wraps. Starting at 0 the result is 69999 = 65536 + 4463;
    // starting at 60000 it is 129999 = 65536 + 64463.
    EXPECT_EQ(be32(8), static_cast<std::uint32_t>(first) + 69999u) << first;
  }
}

TEST(RtspSessionRtcp, ReportOfNewSenderCarriesAnEmptyBlock) {
  DirectSession d;
  d.FeedRtcp(SenderReport(0xABCD, 3900000000u, 0, 0));
  // Even sequence numbers alone leave a gap after each packet but the last, so a block that was
  // not restarted would show losses.
  for (int i = 0; i < 10; ++i) d.Feed(Rtp(static_cast<std::uint16_t>(i * 2), i * 3000u, {1}));
  d.session.BuildReceiverReportBlock();
  std::array<std::uint8_t, 24> empty{};
  empty[2] = 0xAB;
  empty[3] = 0xCD;
  EXPECT_EQ(d.session.GetReportBlock(), empty);
}

// ---- over loopback ----

struct ReportParts {
  // Filled step by step by ParseReport, so after an early return some fields may be set; rely on
  // them just when wellFormed is true.
  std::uint32_t rrSsrc = 0, sdesSsrc = 0;
  std::array<std::uint8_t, 24> block{};
  std::string cname;
  std::size_t zeros = 0;
  bool wellFormed = false;
};

// Expects a receiver report with one block (length 7, so 32 bytes) followed by one SDES packet
// that fills the rest. The minimum of 44 covers every fixed index up to 41, so bounds need
// checking again just for the name.
ReportParts ParseReport(const Bytes& r) {
  ReportParts p;
  if (r.size() < 44 || r[0] != 0x81 || r[1] != 201 || r[2] != 0 || r[3] != 7) return p;
  const auto be32 = [&](std::size_t at) {
    return (std::uint32_t{r[at]} << 24) | (std::uint32_t{r[at + 1]} << 16) | (std::uint32_t{r[at + 2]} << 8) |
           r[at + 3];
  };
  p.rrSsrc = be32(4);
  std::copy(r.begin() + 8, r.begin() + 32, p.block.begin());
  if (r[32] != 0x81 || r[33] != 202) return p;
  const std::size_t words = (std::size_t{r[34]} << 8) | r[35];
  // The SDES length must end exactly at the end of the datagram; for 44 bytes that is length 2, 32
  // + 4 * 3.
  if (32 + 4 * (words + 1) != r.size()) return p;
  p.sdesSsrc = be32(36);
  if (r[40] != 1) return p;
  const std::size_t n = r[41];
  if (42 + n > r.size()) return p;
  p.cname.assign(r.begin() + 42, r.begin() + 42 + static_cast<std::ptrdiff_t>(n));
  p.zeros = r.size() - 42 - n;
  for (std::size_t i = 42 + n; i < r.size(); ++i)
    if (r[i] != 0) return p;
  p.wellFormed = true;
  return p;
}

TEST(RtspSessionLoopback, CompoundWithByeIsAnsweredWithReportAndSdes) {
  CUdp rtp, rtcp;
  COpenedSession s(rtp.Port(), rtcp.Port(), false);
  ASSERT_TRUE(s.opened);
  rtcp.SendTo(s.clientPort + 1, Join({SenderReport(0x01020304, 3900000000u, 0, 0), Sdes(0x01020304), Bye(0x01020304)}));
  const Bytes report = rtcp.Receive(10000);
  ASSERT_FALSE(report.empty());
  const ReportParts p = ParseReport(report);
  ASSERT_TRUE(p.wellFormed);
  EXPECT_EQ(p.rrSsrc, p.sdesSsrc);
  EXPECT_EQ(p.cname, s.session->GetCname());
  EXPECT_NE(p.cname.find('@'), std::string::npos);
  // The total is a multiple of 4 and the name starts at 42, so each name length allows one count
  // from 4 to 7: a name of 10 gives 4 zeros, one of 11 gives 7.
  EXPECT_GE(p.zeros, 4u);
  EXPECT_LE(p.zeros, 7u);
  std::array<std::uint8_t, 24> empty{1, 2, 3, 4};
  EXPECT_EQ(p.block, empty) << "a new sender: empty block";
  EXPECT_TRUE(s.session->IsByeReceived());
}

TEST(RtspSessionLoopback, DatagramFromAnotherPortIsIgnored) {
  CUdp rtp, rtcp, stranger;
  COpenedSession s(rtp.Port(), rtcp.Port(), false);
  ASSERT_TRUE(s.opened);
  // The stranger sends first and with the same timestamps as the camera, so a packet accepted from
  // it would show up as S in the frames.
  for (std::uint16_t i = 0; i < 3; ++i) stranger.SendTo(s.clientPort, Rtp(i, i * 3000u, B("S")));
  for (std::uint16_t i = 0; i < 3; ++i) rtp.SendTo(s.clientPort, Rtp(i, i * 3000u, B("C")));
  std::vector<std::string> frames;
  ASSERT_TRUE(WaitFor([&] {
    s.session->WaitForFrame(100);
    while (auto f = s.session->GetFrame(nullptr)) frames.push_back(Text(f->data));
    // Three packets give two complete frames, as the last one is held.
    return frames.size() >= 2;
  }));
  EXPECT_EQ(frames, (std::vector<std::string>{"C", "C"}));
}

// Open reports failure, but the RTP socket stays in use and delivers frames; a caller must not
// take false to mean that nothing arrives.
TEST(RtspSessionLoopback, RtcpPortEqualToRtpPortGivesNoRtcpSocket) {
  CUdp rtp;
  COpenedSession s(rtp.Port(), rtp.Port(), false);
  EXPECT_FALSE(s.opened);
  EXPECT_TRUE(s.session->HasRtpSocket());
  EXPECT_FALSE(s.session->HasRtcpSocket());
  for (std::uint16_t i = 0; i < 3; ++i) rtp.SendTo(s.clientPort, Rtp(i, i * 3000u, B("F")));
  int frames = 0;
  EXPECT_TRUE(WaitFor([&] {
    s.session->WaitForFrame(100);
    while (s.session->GetFrame(nullptr)) ++frames;
    return frames >= 2;
  }));
}

TEST(RtspSessionLoopback, EmptyAndMalformedDatagramsDoNotSilenceTheSocket) {
  CUdp rtp, rtcp;
  COpenedSession s(rtp.Port(), rtcp.Port(), false);
  ASSERT_TRUE(s.opened);
  // UDP allows datagrams of zero bytes, and a receive result of 0 must not be taken for the end of
  // the stream. Both sockets get one; the frames and the answered report below prove that each
  // still reads.
  rtp.SendTo(s.clientPort, {});
  rtp.SendTo(s.clientPort, {0x80, 96, 0});
  rtp.SendTo(s.clientPort + 1, {});
  for (std::uint16_t i = 0; i < 3; ++i) rtp.SendTo(s.clientPort, Rtp(i, i * 3000u, B("F")));
  int frames = 0;
  EXPECT_TRUE(WaitFor([&] {
    s.session->WaitForFrame(100);
    while (s.session->GetFrame(nullptr)) ++frames;
    return frames >= 2;
  }));
  rtcp.SendTo(s.clientPort + 1, SenderReport(9, 3900000000u, 0, 0));
  EXPECT_FALSE(rtcp.Receive(10000).empty());
}

}  // namespace
