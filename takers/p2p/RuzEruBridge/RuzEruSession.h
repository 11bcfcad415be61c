// The camera-module bridge: one context per process with up to 64 camera sessions, each on
// eight kit objects (one per AV channel) and one decoder, and the worker that handles the
// cameras' answers.
#pragma once

#include "DecoderLibrary.h"
#include "p2p/FrameInfo.h"
#include "p2p/p2p_kit.h"
#include "p2p/pcam.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ruzeru {

class CBridgeContext;

// The longest UID, user or password a session keeps (the kit's fields hold 1023 + terminator).
inline constexpr std::size_t kMaxCredentialLength = 1023;
// The asynchronous disconnection's time-out.
inline constexpr int kBeginDisconnectTimeoutMs = 15000;

class RuzEruSession {
 public:
  RuzEruSession(int index, CBridgeContext& context);
  ~RuzEruSession();
  RuzEruSession(const RuzEruSession&) = delete;
  RuzEruSession& operator=(const RuzEruSession&) = delete;

  // Creates the eight kit objects and the decoder when the first object is missing.
  void Prepare();
  // 1 when a connection attempt was started; 0 for a busy session, credentials too long, no
  // kit objects or a refused attempt (kept in lastStatus).
  int LogIn(const char* user, const char* uid, const char* password);
  void Disconnect(bool synchronous);
  // pcam_DisConnectCam's part after the disconnection: camera settings, picture and credentials.
  void ClearConnection();
  void ReleaseObjects();
  void CloseDecoder();
  void OnReconnectTimer();

  void OnStatus(int code, P2PKitObject object, int bits);
  void OnAVFrame(const char* data, int size, const char* frameInfo, int frameInfoSize);
  void OnAnswer(int type, const char* data, int size);
  void HandleChannelList(const char* data, int size);
  void OnDisconnectDone() { state = p2p::kNotConnected; }

  int Decode(const char* data, int size, PcamYuvPicture* out);

  std::atomic<int> state{p2p::kNotConnected};
  std::map<int, std::vector<char>> cameraSettings;  // last answer of each type; no export reads them
  std::atomic<int> currentChannel{0};
  const int index;
  std::atomic<int> sid{-1};
  std::string user, uid, password;
  std::array<P2PKitObject, p2p::kChannelsPerSession> objects{};
  P2PBeginDisconnect beginDisconnect{};
  CBridgeContext& context;
  std::atomic<int> lastStatus{0};
  DecoderHandle decoder = nullptr;
  std::vector<unsigned char> rgbBuffer;  // the last RGB24 picture (kit thread only)

 private:
  // cameraSettings and the credentials: the caller writes them, the worker reads them.
  std::mutex m_fieldsLock;
};

// A camera answer waiting for the worker.
struct QueuedAnswer {
  RuzEruSession* session;
  int fifth;
  int type;
  int fourth;
  int size;
  char data[p2p::kMaxAnswerSize];
};

class CBridgeContext {
 public:
  CBridgeContext() = default;
  ~CBridgeContext();  // the library's unload: the teardown again, then decoders and sessions freed
  CBridgeContext(const CBridgeContext&) = delete;
  CBridgeContext& operator=(const CBridgeContext&) = delete;

  int Initialize();
  int Terminate();
  RuzEruSession* Session(int index);
  RuzEruSession& SessionFor(int index);  // created on first use

  void Queue(RuzEruSession* session, int type, const char* data, int size, int fourth, int fifth);

  std::atomic<PcamVideoCallback> videoCallback{nullptr};
  std::atomic<PcamRgbCallback> rgbCallback{nullptr};
  std::atomic<PcamAudioCallback> audioCallback{nullptr};

 private:
  void WorkerMain();

  // The reconnection timer: it fires only while the thread that armed it dispatches window
  // messages, which no thread of this system does, so here it is only armed and disarmed.
  int m_timerId = 0;
  std::thread m_worker;
  std::atomic<bool> m_stopWorker{false};
  std::mutex m_queueLock;
  std::condition_variable m_queued;
  std::list<std::unique_ptr<QueuedAnswer>> m_ioQueue;
  std::array<std::unique_ptr<RuzEruSession>, p2p::kSessionCount> m_sessions;
};

// The process's bridge context.
CBridgeContext& Bridge();

}  // namespace ruzeru
