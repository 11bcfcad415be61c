// The HTTP-commanded session on a multicast group fed by ffmpeg's RTP sender, in a network
// namespace of the test's own: frames arrive, and the sprop text taken from the stream equals
// the parameter sets that ffmpeg announces in its stream description.
#include "commanded/CommandedSession.h"
#include "RtpTestSupport.h"
#include "netns/NetNamespace.h"
#include "testprograms/Programs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

TEST(CommandedNetwork, MulticastStreamGivesFramesAndTheSourcesSprop) {
  KESTRA_IN_OWN_NETNS();
  const std::string ffmpeg = testprograms::RequireProgram("ffmpeg");
  char pattern[] = "/tmp/cmdnet.XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path folder(pattern);
  const std::string clip = (folder / "clip.h264").string(), sdp = (folder / "stream.sdp").string();
  ASSERT_EQ(std::system((ffmpeg + " -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=50 -frames:v 50 "
                                  "-c:v libx264 -bf 0 -g 25 -pix_fmt yuv420p -f h264 " + clip)
                            .c_str()),
            0);
  panasonic::CRtspSession session(90000);
  session.SetLocalPort(5004);
  ASSERT_TRUE(session.Open(true, "239.255.12.40"));
  rtptest::CChild sender({ffmpeg, "-nostdin", "-v", "error", "-re", "-i", clip, "-c", "copy", "-f", "rtp",
                          "rtp://239.255.12.40:5004?ttl=1"},
                         sdp);
  std::string sprop;
  std::vector<std::uint8_t> unit;
  std::size_t frames = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (frames < 40 && std::chrono::steady_clock::now() < deadline) {
    session.WaitForFrame(100);
    while (session.GetFrame(&sprop, &unit)) ++frames;
  }
  EXPECT_GE(frames, 40u);
  sender.Wait(30000);
  std::stringstream text;
  text << std::ifstream(sdp).rdbuf();
  const std::string description = text.str();
  std::filesystem::remove_all(folder);
  const std::size_t at = description.find("sprop-parameter-sets=");
  ASSERT_NE(at, std::string::npos) << description;
  const std::size_t begin = at + 21, end = description.find_first_of(";\r\n", begin);
  EXPECT_EQ(sprop, description.substr(begin, end - begin));
}

}  // namespace
