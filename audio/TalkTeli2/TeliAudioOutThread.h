// The sending thread of TalkTeli2: one connection to the configured server and port that
// carries the audio-out command (status 200 needed), the chatting packet and then the audio as
// Teli units of `sendsize` payload bytes. The first block is delayed to give the camera a
// reserve; falling more than 300 ms behind the packet schedule rebuilds the connection.
#pragma once

#include "httpaudioout/HttpAudioOutThread.h"

#include <mutex>
#include <string>
#include <vector>

class CTeliAudioOutThread final : public CHttpAudioOutThread {
 public:
  class CAudioOutSocket;

  CTeliAudioOutThread(const KestraLib::CNetworkConfig& network, const KestraLib::CAudioOutConfig& audioOut,
                      KestraLib::INetworkThreadCallback* callback);
  ~CTeliAudioOutThread() override;

  static std::unique_ptr<CHttpAudioOutThread> Make(const KestraLib::CNetworkConfig& network,
                                                   const KestraLib::CAudioOutConfig& audioOut,
                                                   KestraLib::INetworkThreadCallback* callback);

  // Keeps the entries and reads "sendsize" and "jitter_care" when present and not empty: the
  // whole text must be a decimal number (boost::bad_lexical_cast otherwise), and a sendsize of
  // 0 or less is refused the same way.
  void SetParameters(const KestraLib::ParameterMap& parameters) override;

 protected:
  void ThreadMain() override;
  // The frame's run is not used by this build.
  void OpenSession() override {}
  bool HasAudioConnection() const override { return m_audio != nullptr; }
  bool AudioConnectionEnded() override { return false; }
  void SendAudioPacket(const std::uint8_t*, std::size_t) override {}
  void CloseSession() override {}

 private:
  bool ConnectAudioSocket(bool withEvent);
  std::string BuildAudioOutCommand();
  bool SendAudioOutCommand();
  bool SendChattingPacket();
  bool SendAudioHeader();
  // Cuts the block into units and sends them 1 ms apart: the block length, or 0 after a failed
  // reconnect or when a stop ended it before its last unit.
  int PaceAndSend(const std::uint8_t* data, std::size_t length);
  // Closes and destroys the audio connection: the socket's error when none is recorded, and a
  // socket error after the camera sent text becomes (2, 16) with that text.
  void CloseAudioSocket();
  // The socket's error, else the fallback pair.
  void TakeSocketErrorOr(int type, int code);

  std::unique_ptr<CAudioOutSocket> m_audio;
  std::uint64_t m_dwPaceStart = 0;
  int m_nPaceCount = 0;
  bool m_bFirstBlockDone = false;
  std::vector<std::uint8_t> m_pending;  // sendSize bytes once first needed
  int m_nPendingLength = 0;
  int m_nSendSize = 1280;
  int m_nJitterCare = 20;
};

class CTeliAudioOutThread::CAudioOutSocket final : public CMyLockedSocket {
 public:
  CAudioOutSocket() { m_bCheckStatusLine = 1; }
  ~CAudioOutSocket() override { Close(); }
  void OnClose(int error) override;
  // The reply header once per connection (bytes after it are the camera's text); later, one
  // receive of at most 1024 bytes, whose text up to its first zero byte is the camera's text.
  void OnReceive(int error) override;

  std::string ReplyText() const;
  std::atomic<int> m_bClosedByPeer{0};

 private:
  mutable std::mutex m_textLock;
  std::string m_strReplyText;
};
