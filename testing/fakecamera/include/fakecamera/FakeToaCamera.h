// The fake TOA camera of the TOA taker and sender tests: testing/fakecamera/faketoacamera.py on
// 127.0.0.1 with an ephemeral port. It answers the stream start and stop commands with the
// statuses chosen, sends MPEG-4 motion and PCM audio over RTP to the ports a start names (each
// payload after the 52-byte TOA header), connects to the life-check port, sends the short,
// malformed and foreign datagrams chosen, delays or stalls motion and stalls audio on request,
// holds back the reply to a stop command on request and keeps the talk-back datagrams it receives.
#pragma once

#include "testprograms/PythonPeer.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fakecamera {

struct CToaScenario {
  int startStatus = 200;
  int stopStatus = 200;
  std::filesystem::path motion;  // an MPEG-4 elementary stream (ffmpeg -c:v mpeg4 -f m4v)
  std::filesystem::path audio;   // 16-bit big-endian PCM
  int code = 4;                  // the resolution code of the motion header
  int fps = 25;
  bool loop = true;              // without: the clip once, then one packet of a new timestamp
  int packet = 1400;             // motion payload bytes per packet (after the TOA header)
  int audioPacket = 320;
  int motionStallAfter = -1;     // frames sent before motion stops (-1: never)
  int audioStallAfter = -1;      // packets sent before audio stops
  int lifeCheckMs = 10000;
  int stopDelayMs = 0;           // the reply to a stop command is held back this long
  int motionDelayMs = 0;         // motion begins this long after the stream's start
  std::vector<std::string> before;   // datagrams sent to the motion port before the clip
  std::vector<std::string> foreign;  // datagrams sent to the motion port from 127.0.0.2
};

class CFakeToaCamera {
 public:
  explicit CFakeToaCamera(const CToaScenario& scenario);
  ~CFakeToaCamera();
  CFakeToaCamera(const CFakeToaCamera&) = delete;
  CFakeToaCamera& operator=(const CFakeToaCamera&) = delete;

  int Port() const { return m_peer->Port(); }
  // The HTTP requests so far, in arrival order.
  std::vector<std::string> Requests() const;
  // The talk-back datagrams so far, in arrival order.
  std::vector<std::string> Talkback() const;
  // Waits until at least count requests arrived; false at the time-out.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  std::vector<std::string> Files(const std::string& prefix) const;

  std::filesystem::path m_folder;
  std::unique_ptr<testprograms::CPythonPeer> m_peer;
};

// An MPEG-4 clip made by ffmpeg in folder (testsrc2 320x240, `frames` frames, no B-frames):
//   ffmpeg -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v N -c:v mpeg4 -bf 0 -f m4v clip.m4v
// Empty path when ffmpeg fails.
std::filesystem::path MakeMpeg4Clip(const std::filesystem::path& folder, int frames = 25);

}  // namespace fakecamera
