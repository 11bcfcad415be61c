// The sending thread of TalkElmo, the frame's own build: before the audio connection it asks
// the camera for its audio port ("/cgi-bin/pget?g_aud") and opens an upload session
// ("/cgi-bin/audup") that lasts as long as its connection; both on port 80.
#pragma once

#include "httpaudioout/HttpAudioOutThread.h"

#include <string>

class CElmoAudioOutThread final : public CHttpAudioOutThread {
 public:
  CElmoAudioOutThread(const KestraLib::CNetworkConfig& network, const KestraLib::CAudioOutConfig& audioOut,
                      KestraLib::INetworkThreadCallback* callback);
  ~CElmoAudioOutThread() override;

  static std::unique_ptr<CHttpAudioOutThread> Make(const KestraLib::CNetworkConfig& network,
                                                   const KestraLib::CAudioOutConfig& audioOut,
                                                   KestraLib::INetworkThreadCallback* callback);

  // The largest reply body read until the camera closes the connection.
  static constexpr std::size_t kUntilCloseLimit = 512000;

 protected:
  void OpenSession() override;
  bool HasAudioConnection() const override { return m_audio != nullptr; }
  bool AudioConnectionEnded() override;
  void SendAudioPacket(const std::uint8_t* data, std::size_t length) override;
  void CloseSession() override;

 private:
  // The audio port (1 to 65535), or 0 when the query or the upload session failed.
  int QueryAudioPort();
  bool OpenAudioUpload();
  void ConnectAudioSocket(int port);
  // A command on a new connection to port 80; the body of a 200 reply (empty otherwise), the
  // socket kept in `socket` for its error pair.
  std::string Command(std::unique_ptr<CCommandSocket>& socket, const std::string& path);
  // The body after the reply header: the announced "content-length" (refused above the socket
  // layer's cap, (1, -4)), or without one (or 0) every byte until the camera closes, at most
  // kUntilCloseLimit. The time-out counts from the start of the read ((1, 258)).
  std::string ReadBody(CCommandSocket& socket);
  // Appends the bytes held and then received to body until it holds `limit` bytes or the camera
  // closes the connection (true), or the time-out from the start ((1, 258), false); a stop
  // ends it with (1, 258) and true, the caller going on with what was read.
  bool ReadBodyUntilClose(CCommandSocket& socket, std::string& body, std::size_t limit);
  template <class Socket>
  void Destroy(std::unique_ptr<Socket>& socket) {
    if (!socket) return;
    Unwatch(socket.get());
    socket->Close();
    socket.reset();
  }

  std::unique_ptr<CAudioOutSocket> m_audio;
  std::unique_ptr<CCommandSocket> m_upload;
};
