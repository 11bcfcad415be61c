// The sending thread of TalkPanasonicBB: the frame's run over one audio connection straight to
// the configured server and port (no port query, no upload session), on the older socket
// class; the sending thread reads the camera's reply bytes itself with recv.
#pragma once

#include "httpaudioout/HttpAudioOutThread.h"

class CPanasonicAudioOutThread final : public CHttpAudioOutThread {
 public:
  class CAudioOutSocket;

  CPanasonicAudioOutThread(const KestraLib::CNetworkConfig& network, const KestraLib::CAudioOutConfig& audioOut,
                           KestraLib::INetworkThreadCallback* callback);
  ~CPanasonicAudioOutThread() override;

  static std::unique_ptr<CHttpAudioOutThread> Make(const KestraLib::CNetworkConfig& network,
                                                   const KestraLib::CAudioOutConfig& audioOut,
                                                   KestraLib::INetworkThreadCallback* callback);

 protected:
  void OpenSession() override { ConnectAudioSocket(); }
  bool HasAudioConnection() const override { return m_audio != nullptr; }
  bool AudioConnectionEnded() override;
  void SendAudioPacket(const std::uint8_t* data, std::size_t length) override;
  void CloseSession() override;

 private:
  void ConnectAudioSocket();
  void DestroyAudioSocket();

  std::unique_ptr<CAudioOutSocket> m_audio;
};

// The audio connection: the reply header once (the boundary taken from its content type).
class CPanasonicAudioOutThread::CAudioOutSocket final : public CMySocket {
 public:
  explicit CAudioOutSocket(CHttpAudioOutThread* owner) : m_owner(owner) { m_bCheckStatusLine = 1; }
  ~CAudioOutSocket() override { Close(); }
  void OnClose(int error) override;
  void OnReceive(int error) override;

  std::atomic<int> m_bClosedByPeer{0};

 private:
  CHttpAudioOutThread* const m_owner;
};
