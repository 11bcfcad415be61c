// Replays the seeds of the audio fuzz targets, and bounded deterministic mutations of each,
// through the fuzz entries (under the sanitizers in their builds).
#include "AudioFuzz.h"
#include "fuzzreplay/FuzzReplay.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

std::vector<fuzzreplay::Bytes> AsBytes(const std::vector<std::string>& seeds) {
  std::vector<fuzzreplay::Bytes> bytes;
  for (const std::string& seed : seeds) bytes.emplace_back(seed.begin(), seed.end());
  return bytes;
}

TEST(AudioFuzzSeeds, Wva100) { fuzzreplay::ReplayWithMutations(AsBytes(audiofuzz::Wva100Seeds()), 61, 200, audiofuzz::FuzzWva100); }

TEST(AudioFuzzSeeds, AacCutter) {
  fuzzreplay::ReplayWithMutations(AsBytes(audiofuzz::AacSeeds()), 62, 200, audiofuzz::FuzzAacCutter);
}

TEST(AudioFuzzSeeds, TeliAudioUnits) {
  fuzzreplay::ReplayWithMutations(AsBytes(audiofuzz::TeliSeeds()), 63, 200, audiofuzz::FuzzTeliAudioUnits);
}

TEST(AudioFuzzSeeds, SenderReplies) {
  fuzzreplay::ReplayWithMutations(AsBytes(audiofuzz::ElmoReplySeeds()), 65, 200, audiofuzz::FuzzElmoReplies);
  fuzzreplay::ReplayWithMutations(AsBytes(audiofuzz::StopSignalSeeds()), 66, 200, audiofuzz::FuzzStopSignals);
  fuzzreplay::ReplayWithMutations(AsBytes(audiofuzz::AxisSessionSeeds()), 67, 200, audiofuzz::FuzzAxisSession);
  fuzzreplay::ReplayWithMutations(AsBytes(audiofuzz::TeliReplySeeds()), 68, 200, audiofuzz::FuzzTeliReply);
}

TEST(AudioFuzzSeeds, AudioParts) {
  fuzzreplay::ReplayWithMutations(AsBytes(audiofuzz::AudioPartSeeds()), 64, 20, audiofuzz::FuzzAudioParts);
}

}  // namespace

namespace {

// The parts that the multipart audio reader gives for the stream, fed over loopback and ended
// by the peer (the cut: a pause between two writes).
std::vector<std::string> ReadAudioParts(const std::string& boundary, const std::string& stream, std::size_t cut) {
  CAudioInThread::CAudioInSocket socket;
  int listener = -1;
  const int port = netfuzz::ListenerPort(&listener);
  socket.m_nTimeout = 500;
  std::vector<std::string> parts;
  if (!socket.Create(1, 6, 0) || !socket.Connect("127.0.0.1", port)) return parts;
  socket.m_nTimeout = 5000;  // the peer's end, not the time-out, ends each read
  socket.m_bReadSuppressed = 1;
  const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (peer < 0) return parts;
  std::thread writer([&] {
    ::send(peer, stream.data(), cut, MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::send(peer, stream.data() + cut, stream.size() - cut, MSG_NOSIGNAL);
    ::shutdown(peer, SHUT_WR);
  });
  socket.SetResponseReady(1);
  socket.SetBoundary(boundary);
  for (int i = 0; i < 16; ++i) {
    int length = 0;
    std::unique_ptr<std::uint8_t[]> part = socket.ReadAudioData(length);
    if (!part) break;
    parts.emplace_back(reinterpret_cast<const char*>(part.get()), std::size_t(length));
  }
  writer.join();
  socket.Close();
  ::close(peer);
  return parts;
}

TEST(AudioPartReader, EveryPrefixAndEveryCut) {
  const std::string stream =
      "--bnd\r\nContent-Length: 5\r\n\r\nfirst\r\n--bnd\r\nContent-Type: audio/basic\r\n\r\nsecond\r\n"
      "--bnd\r\n\r\n--bnd\r\nContent-Length: 3\r\n\r\nend\r\n--bnd\r\n";
  const std::vector<std::string> whole = {"first", "second", "end"};
  EXPECT_EQ(ReadAudioParts("--bnd", stream, stream.size()), whole);
  for (std::size_t n = 1; n < stream.size(); ++n) {
    SCOPED_TRACE(n);
    // A prefix: only whole parts, in order, nothing twice.
    const auto prefix = ReadAudioParts("--bnd", stream.substr(0, n), n);
    ASSERT_LE(prefix.size(), whole.size());
    for (std::size_t i = 0; i < prefix.size(); ++i) EXPECT_EQ(prefix[i], whole[i]);
    // Cut into two writes: the same parts as whole.
    EXPECT_EQ(ReadAudioParts("--bnd", stream, n), whole);
  }
}

TEST(AudioPartReader, BoundaryOfTheContentType) {
  using S = CAudioInThread::CAudioInSocket;
  EXPECT_EQ(S::BoundaryOf("multipart/x-mixed-replace;boundary=--myb"), "--myb");
  EXPECT_EQ(S::BoundaryOf("Multipart/X-Mixed-Replace; Boundary =MyB; q=1"), "MyB");
  EXPECT_EQ(S::BoundaryOf("multipart/x-mixed-replace; boundary=\"q\""), "\"q\"");
  EXPECT_EQ(S::BoundaryOf("multipart/x-mixed-replace; boundaryx=q"), "");
  EXPECT_EQ(S::BoundaryOf("audio/basic; boundary=q"), "");
}

}  // namespace
