// The sending thread of TalkAxis: one connection straight to the configured server and port,
// POST headers with a content type and length, and the audio in one of four ways chosen by the
// entry "mimetype": x-wva-100 chunks (one request per block), audio/wave segment uploads (a new
// connection each), paced audio/basic packets of 240 bytes, or the raw audio/panasonic stream.
// The camera's replies may carry a session number that later requests append as "&i=".
#pragma once

#include "httpaudioout/HttpAudioOutThread.h"

#include <cstdint>
#include <string>
#include <vector>

class CAxisAudioOutThread final : public CHttpAudioOutThread {
 public:
  class CAudioOutSocket;

  CAxisAudioOutThread(const KestraLib::CNetworkConfig& network, const KestraLib::CAudioOutConfig& audioOut,
                      KestraLib::INetworkThreadCallback* callback);
  ~CAxisAudioOutThread() override;

  static std::unique_ptr<CHttpAudioOutThread> Make(const KestraLib::CNetworkConfig& network,
                                                   const KestraLib::CAudioOutConfig& audioOut,
                                                   KestraLib::INetworkThreadCallback* callback);

  static constexpr std::size_t kWaveSegment = 16384;
  static constexpr std::size_t kWaveHeader = 62;
  static constexpr std::size_t kBasicPacket = 240;
  // The 62-byte RIFF/WAVE header of one segment: 8 kHz mono mu-law, a "JUNK" pad, and the "data"
  // chunk header; the channel count at bytes 22 and 23, the data size at bytes 58 to 61. Built
  // once.
  static const std::vector<std::uint8_t>& WaveSegmentHeader();

 protected:
  void ThreadMain() override;
  void OpenSession() override { ConnectAudioSocket(true); }
  bool HasAudioConnection() const override { return m_audio != nullptr; }
  bool AudioConnectionEnded() override;
  void SendAudioPacket(const std::uint8_t* data, std::size_t length) override;
  void CloseSession() override;

 private:
  void ConnectAudioSocket(bool withEvent);
  void DestroyAudioSocket();
  std::string BuildAudioPostHeader(int contentLength);
  // Appends the block to the body as 92-byte chunks (the tail under 80 bytes waits), with the
  // last-chunk marker; the body length, 0 when no chunk was written.
  std::size_t SplitWva100(const std::uint8_t* data, std::size_t length);
  void WriteWva100Packet(const std::uint8_t* unit);
  // The same with segments of 16384 bytes and no marker.
  std::size_t SplitWave(const std::uint8_t* data, std::size_t length);
  void WriteWaveSegment(const std::uint8_t* segment);
  int SendText(const std::string& text);
  int SendBytes(const std::vector<std::uint8_t>& bytes);
  void SendBasic(const std::uint8_t* data, std::size_t length);
  // The pacing wait of the next audio/basic packet, in ms (may be negative).
  std::int64_t BasicWait() const;
  void SendBasicPacket(const std::uint8_t* packet, std::int64_t wait);

  std::unique_ptr<CAudioOutSocket> m_audio;
  std::string m_strMimeType;
  std::string m_strCredentials;  // Base64 of user and password, once per run
  std::uint32_t m_sequence = 0;
  std::vector<std::uint8_t> m_wvaBody;
  std::vector<std::uint8_t> m_wvaRemainder;
  std::uint64_t m_basicStart = 0;
  int m_nBasicCount = 0;
  std::vector<std::uint8_t> m_basicRemainder;
};

// The audio connection: once per reply, the header and the body of its announced length,
// searched for the session record.
class CAxisAudioOutThread::CAudioOutSocket final : public CMySocket {
 public:
  explicit CAudioOutSocket(CHttpAudioOutThread* owner) : m_owner(owner) { m_bCheckStatusLine = 1; }
  ~CAudioOutSocket() override { Close(); }
  void OnClose(int error) override;
  void OnReceive(int error) override;

  std::atomic<int> m_bClosedByPeer{0};

 private:
  CHttpAudioOutThread* const m_owner;
};
