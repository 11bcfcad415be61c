// The takers of H.264 over one HTTP GET (LiveRtspTunnelSx: the multipart stream; LiveRtspTunnelSx2:
// the bare stream with the time text): the socket that cuts the answer's body into parts on its
// receive thread, the stream worker that sends the GET and delivers the parts, the acquisition
// (one worker for both media, or one per medium unless "SplitAudioVideo" is "False") and the
// taker object.
#pragma once

#include "KestraLib/LiveTaker.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/Thread.h"
#include "net/MyLockedSocket.h"
#include "tunnel/HttpH264Readers.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace httph264 {

enum class StreamKind { kMultipart, kBareStream };

// What the two camera lines record in their exceptions.
struct CLineRevision {
  const char* revision;
  int errorLine;     // the mapped camera error
  int overloadLine;  // the keep-buffer overflow
};
const CLineRevision& RevisionOf(StreamKind kind);

class CRtpOverHttpSocket final : public CMyLockedSocket {
 public:
  CRtpOverHttpSocket(StreamKind kind, std::int64_t keepBufferLimit, CPartReader::Clock clock = {});
  ~CRtpOverHttpSocket() override;

  void OnClose(int error) override;
  // Before the answer: reads its header and sets the response-ready mark. Afterwards: the
  // received bytes go through the reader and every complete part is queued.
  void OnReceive(int error) override;
  void OnSend(int error) override;

  // The oldest part, or null. First the overflow check: the queued bytes, newest first, beyond
  // the keep-buffer limit set the overflow mark.
  std::unique_ptr<StreamPart> PopPart();
  // Waits until a part is queued, the reader failed, the connection ended, a stop was requested
  // or the deadline (a GetTickCount64 value) passed.
  void WaitForPart(std::uint64_t deadline);
  bool IsOverflowed() const { return m_bOverflow != 0; }
  // The reader's failure ((3, -2)), or (0, 0).
  int ReaderErrorType() const { return m_nReaderErrorType; }
  int ReaderErrorCode() const { return m_nReaderErrorCode; }
  bool IsEnded() const { return m_bEnded != 0; }

 private:
  void Feed(const std::uint8_t* bytes, std::size_t length);

  std::unique_ptr<CPartReader> m_reader;  // receive thread only
  const std::int64_t m_nKeepBufferLimit;
  std::mutex m_queueLock;
  std::deque<std::unique_ptr<StreamPart>> m_queue;
  std::atomic<int> m_bOverflow{0};
  std::atomic<int> m_nReaderErrorType{0};
  std::atomic<int> m_nReaderErrorCode{0};
  std::atomic<int> m_bEnded{0};
};

class CRtspOverHttpThread final : public KestraLib::CWorkerThread {
 public:
  using OptionMap = std::map<std::wstring, std::wstring>;

  CRtspOverHttpThread(StreamKind kind, const KestraLib::CNetworkConfig& network, const KestraLib::CMotionConfig& motion,
                      KestraLib::IMotionThreadCallback* motionCallback, const KestraLib::CAudioConfig& audio,
                      KestraLib::IAudioThreadCallback* audioCallback);
  ~CRtspOverHttpThread() override;

  // Copies the options, keeps the media mode (1 video, 2 audio, 3 both) and the paths
  // ("videoUrl", "audioUrl").
  void SetKeyValues(const OptionMap& options, int mediaMode);
  // Also wakes a wait for the answer or for a part.
  void RequestStop() override;

  // The request text of the one GET.
  std::string BuildRequest() const;

  // Read by the acquisition: set when the loop runs and at the end; failed when an unexpected
  // exception ended the run; disabled turns the final report into OnEnterDisable.
  std::atomic<int> m_bStarted{0};
  std::atomic<int> m_bFailed{0};
  std::atomic<int> m_bDisabled{0};
  // The PC clock of the readers; tests replace it.
  CPartReader::Clock m_clock;

 protected:
  void ThreadMain() override;

 private:
  void Run();
  // The reading loop; true when it ended by a keep-buffer overflow.
  bool Stream(bool video);
  void Deliver(StreamPart& part, bool video);
  void ReportEnd(const std::exception* error);

  const StreamKind m_kind;
  OptionMap m_options;
  int m_nMediaMode = 1;
  KestraLib::CNetworkConfig m_network;
  KestraLib::CMotionConfig m_motion;
  KestraLib::IMotionThreadCallback* m_pMotionCallback;
  KestraLib::CAudioConfig m_audio;
  KestraLib::IAudioThreadCallback* m_pAudioCallback;
  std::string m_strVideoPath, m_strAudioPath, m_strPath;
  std::string m_strCookie, m_strUserAgent;
  bool m_bOverHttp = true;
  int m_nErrorType = 0, m_nErrorCode = 0;
  std::string m_strReason;
  std::string m_strSprop;

  std::mutex m_socketLock;
  std::unique_ptr<CRtpOverHttpSocket> m_pSocket;
};

class CRtspMotionAudioThread final : public KestraLib::IMotionAudioThread {
 public:
  CRtspMotionAudioThread(StreamKind kind, const KestraLib::CNetworkConfig& network,
                         const KestraLib::CMotionConfig& motion, KestraLib::IMotionThreadCallback* motionCallback,
                         const KestraLib::CAudioConfig& audio, KestraLib::IAudioThreadCallback* audioCallback,
                         bool motionEnabled, bool audioEnabled);
  ~CRtspMotionAudioThread() override;

  void SetKeyValues(const CRtspOverHttpThread::OptionMap& options);
  // Starts the workers; the video worker's start is waited for before the audio one starts. A
  // video worker that failed throws CException_NetworkError.
  void Start();

  void RequestStop() override;
  bool IsRequiredStop() const override { return false; }
  void BlockWhileRunning(KestraLib::DWORD milliseconds) override;
  bool IsRunning() const override;
  void RequestMotionEnable(bool enable) override;
  void RequestAudioEnable(bool enable) override;

  CRtspOverHttpThread* Combined() const { return m_pCombined.get(); }
  CRtspOverHttpThread* Video() const { return m_pVideo.get(); }
  CRtspOverHttpThread* Audio() const { return m_pAudio.get(); }

 private:
  std::unique_ptr<CRtspOverHttpThread> Make(bool video, bool audio, int mode) const;
  void Replace(std::unique_ptr<CRtspOverHttpThread>& slot, bool video);

  const StreamKind m_kind;
  KestraLib::CNetworkConfig m_network;
  KestraLib::CMotionConfig m_motion;
  KestraLib::IMotionThreadCallback* m_pMotionCallback;
  KestraLib::CAudioConfig m_audio;
  KestraLib::IAudioThreadCallback* m_pAudioCallback;
  bool m_bMotionEnabled, m_bAudioEnabled;
  bool m_bSplit = true;
  CRtspOverHttpThread::OptionMap m_options;
  std::unique_ptr<CRtspOverHttpThread> m_pCombined, m_pVideo, m_pAudio;
};

class CBinaryTakerLive : public KestraLib::IBinaryTakerLive {
 public:
  explicit CBinaryTakerLive(StreamKind kind) : m_kind(kind) {}

  void StartMotionAudioThread(std::unique_ptr<KestraLib::IMotionAudioThread>& thread,
                              KestraLib::IMotionThreadCallback* motionCallback, bool motionEnabled,
                              KestraLib::IAudioThreadCallback* audioCallback, bool audioEnabled) override;
  void StartMotionThread(std::unique_ptr<KestraLib::IThread>& thread,
                         KestraLib::IMotionThreadCallback* callback) override;
  void StartAudioThread(std::unique_ptr<KestraLib::IThread>& thread, KestraLib::IAudioThreadCallback* callback) override;
  std::unique_ptr<KestraLib::IBinaryBlock> TakeImage() override;

  using KestraLib::IBinaryTakerLive::Initialize;
  void Initialize(const KestraLib::ParameterMap& parameters, const FuncCodeSet& serve, const DependMap& depends,
                  const void* reserved, const KestraLib::CNetworkConfig& network,
                  const KestraLib::CMotionConfig& motion, const KestraLib::CImageConfig& image,
                  const KestraLib::CAudioConfig& audio) override;
  bool Check() override;

 private:
  std::unique_ptr<CRtspMotionAudioThread> Start(KestraLib::IMotionThreadCallback* motionCallback, bool motionEnabled,
                                                KestraLib::IAudioThreadCallback* audioCallback, bool audioEnabled,
                                                int line);

  const StreamKind m_kind;
  KestraLib::ParameterMap m_parameters;
  KestraLib::CNetworkConfig m_network;
  KestraLib::CMotionConfig m_motion;
  KestraLib::CAudioConfig m_audio;
};

}  // namespace httph264
