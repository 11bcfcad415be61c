// LiveRtpMulticast acquisitions of the RTSP test peer for the RTSP benchmarks: the taker's
// network settings, and takers in a test host, each with its callback journal and video and
// audio recorders (H.264 and AAC over RTP). The benchmarks run the peer on 127.0.0.1:554 in a
// network namespace of their own.
#pragma once

#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "netns/NetNamespace.h"
#include "testhost/TestHost.h"

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// Enters a network namespace of the benchmark's own; false (reported under name) when it cannot.
inline bool EnterBenchNamespace(const char* name) {
  std::string reason;
  if (netns::EnterOwnNamespace(&reason)) return true;
  std::fprintf(stderr, "%s: %s\n", name, reason.c_str());
  return false;
}

// The peer at 127.0.0.1:554 with the receive buffer and the RTP keep buffer of the benchmark.
inline KestraLib::CNetworkConfig RtpBenchNetwork(int bufferSize, int keepBufferSize) {
  KestraLib::CNetworkConfig network(L"127.0.0.1", 554, L"", L"");
  network.SetTimeout(10);
  network.SetBufSize(bufferSize);
  network.SetUDPStartPort(40000);
  network.SetUDPEndPort(60000);
  network.SetRtpKeepBufSize(keepBufferSize);
  return network;
}

struct CRtpTakers {
  // Room for count takers (their thread slots made at once, as the takers keep them).
  explicit CRtpTakers(std::size_t count) : threads(count) {}

  // One more taker of the peer's path object, initialised for H.264 video and AAC audio.
  void Add(const wchar_t* object, const KestraLib::CNetworkConfig& network) {
    journals.push_back(std::make_unique<KestraTest::CCallbackJournal>());
    motions.push_back(std::make_unique<KestraTest::CMotionRecorder>(*journals.back()));
    audios.push_back(std::make_unique<KestraTest::CAudioRecorder>(*journals.back()));
    takers.push_back(host.Create<KestraLib::IBinaryTakerLive>(L"LiveRtpMulticast"));
    takers.back()->Initialize({{L"object", object}}, {}, {}, nullptr, network, KestraLib::CMotionConfig(L"H264", L"RTP"),
                              KestraLib::CImageConfig(), KestraLib::CAudioConfig(L"AAC", L"RTP"));
  }
  // Starts the video and audio thread of taker i.
  void Start(std::size_t i) {
    takers[i]->StartMotionAudioThread(threads[i], motions[i].get(), true, audios[i].get(), true);
  }

  KestraTest::CTestHost host;
  std::vector<KestraTest::PluginPtr<KestraLib::IBinaryTakerLive>> takers;
  std::vector<std::unique_ptr<KestraTest::CCallbackJournal>> journals;
  std::vector<std::unique_ptr<KestraTest::CMotionRecorder>> motions;
  std::vector<std::unique_ptr<KestraTest::CAudioRecorder>> audios;
  std::vector<std::unique_ptr<KestraLib::IMotionAudioThread>> threads;
};

}  // namespace bench
