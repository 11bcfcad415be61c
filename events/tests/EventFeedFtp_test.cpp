// End to end: pictures uploaded by FTP (pyftpdlib on 127.0.0.1, ftplib uploads, some slow on
// purpose) are delivered whole, grouped into their events, and removed from the folder.
#include "EventFolder.h"
#include "FtpPeer.h"
#include "SncfFixture.h"


#include <fstream>
#include <thread>

namespace eventtest {
namespace {

class FtpTest : public CEventFeedTest {};

TEST_F(FtpTest, UploadedPicturesAreDeliveredWholeInTheirEvents) {
  // 20 pictures of two events ten minutes apart, made by ffmpeg in a folder beside the FTP home.
  KestraTest::CTestFolder source("events_ftp_source");
  const std::string make = "ffmpeg -nostdin -v error -f lavfi -i 'testsrc2=size=320x240:rate=10' -frames:v 20 -q:v 2 '" +
                           (source.path() / "p%02d.jpg").string() + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  std::vector<std::string> uploads;
  std::map<std::string, std::string> md5s;  // remote name -> md5
  for (int i = 0; i < 20; ++i) {
    char local[16], remote[32];
    std::snprintf(local, sizeof local, "p%02d.jpg", i + 1);
    std::snprintf(remote, sizeof remote, "120315%s%02d.jpg", i < 10 ? "0930" : "0940", i % 10 + 1);
    const Bytes bytes = KestraTest::CTestFolder::Read(source.path() / local);
    ASSERT_GT(bytes.size(), 5000u);
    md5s[remote] = Md5(bytes);
    // The last picture of each event and one in the middle come slowly.
    const bool slow = i == 4 || i == 9 || i == 19;
    uploads.push_back((source.path() / local).string() + "=" + remote + (slow ? "=slow" : ""));
  }

  const std::string password = NewPassword();
  const std::string portFile = (source.path() / "port").string();
  CChild server({kScripts + "ftp_peer.py", m_folder.path().string(), "camera", portFile}, password);
  std::string port;
  for (int i = 0; i < 250 && port.empty(); ++i) {
    std::ifstream(portFile) >> port;
    if (port.empty()) std::this_thread::sleep_for(40ms);
  }
  ASSERT_FALSE(port.empty()) << "the FTP peer did not start";

  Start(kSixGroups, {{L"ReceiveTimeOut", L"2"}});
  std::vector<std::string> arguments{kScripts + "ftp_upload.py", port, "camera"};
  arguments.insert(arguments.end(), uploads.begin(), uploads.end());
  CChild uploader(arguments, password);
  ASSERT_EQ(uploader.Wait(60s), 0);
  ASSERT_TRUE(WaitForEvents(2, 30s));
  Stop();

  const auto pictures = m_host.Journal().Records(Stream::Event, Call::Binary);
  ASSERT_EQ(pictures.size(), 20u);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const int n = int(i % 10) + 1;
    char remote[32];
    std::snprintf(remote, sizeof remote, "120315%s%02d.jpg", i < 10 ? "0930" : "0940", n);
    EXPECT_EQ(pictures[i].eventNumber, i < 10 ? 1 : 2);
    EXPECT_EQ(Md5(KestraTest::BytesOf(*pictures[i].binary)), md5s[remote]) << remote << " delivered before its upload ended";
    char time[16];
    std::snprintf(time, sizeof time, "%s:%02d.000", i < 10 ? "09:30" : "09:40", n);
    EXPECT_EQ(Time(pictures[i].binary->GetTimeStamp()), time);
  }
  const auto infos = m_host.Journal().Records(Stream::Event, Call::EventInfo);
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(Time(*infos[0].eventTime) + " " + Time(*infos[0].firstPicture) + " " + Time(*infos[0].lastPicture),
            "09:30:01.000 09:30:01.000 09:30:10.000");
  EXPECT_EQ(Time(*infos[1].eventTime) + " " + Time(*infos[1].firstPicture) + " " + Time(*infos[1].lastPicture),
            "09:40:01.000 09:40:01.000 09:40:10.000");
  EXPECT_EQ(m_host.Journal().Count(Stream::Event, Call::UnmatchedFile), 0u);
  EXPECT_TRUE(FolderNames().empty());
}

}  // namespace
}  // namespace eventtest
