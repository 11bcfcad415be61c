// CStaticImageObject: one still picture per call, over its own connection (plain HTTP or TLS):
// create and connect a socket, build the request (a cookie request first when the model asks
// for one), send it, wait for the answer that the socket's receive thread reads, and copy the
// picture out. A socket failure or a refused answer becomes an exception of the KestraLib
// tree through the camera error mapping (ErrorParse.xml beside the module).
//
// Answers: status 200 with a body whose Content-Type begins with the expected type (byte for
// byte) gives the picture, less the model's trailing byte count; 200 without bytes gives an
// empty result; any other status (2, status); another content type (2, -1); a stall or close
// the socket's pair; a refused length (1, -4), also one that is not a decimal number (only a
// literal 0 is an empty answer). A chunked body gives its body bytes only; a
// picture in another transfer coding or in a content coding other than identity is refused
// (1, -5). A failed create or connect never reads as an empty success.
#pragma once

#include "KestraLib/BinaryBlock.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "still/StillRequest.h"

// The camera-agent and Sx takers build this source on the older socket (no TLS, the module's
// socket time-out); the plain taker on the TLS socket.
#if defined(KESTRA_STILL_OLDER_SOCKET)
#include "net/MySocket.h"
using CStillSocketBase = CMySocket;
#else
#include "net/MyLockedSSLSocket.h"
using CStillSocketBase = CMyLockedSSLSocket;
#endif

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class CStaticImageObject {
 public:
  class CImageSocket : public CStillSocketBase {
   public:
    explicit CImageSocket(bool tls);
    ~CImageSocket() override;

    // On the receive thread: the header, then the body (chunked up to its last chunk,
    // "content-length" bytes, or up to the peer's end), then the response-ready mark.
    void OnReceive(int error) override;
    // A body without a length: up to 512,000 bytes, until the peer ends it; a chunked body up to
    // its last chunk, at most kMaxPeerLength bytes ((1, -4) beyond, (1, -1) when the peer ends it
    // first).
    bool ReadToEnd();
    // WaitForResponse, and then until OnReceive has set its mark (the response wait may return
    // at an error OnReceive records on its way).
    int WaitAnswer();

    // The plain or TLS operation, as the flag says.
    bool Open(const std::string& host, int port);
    int SendAll(const std::string& text);
    void Shut();

    std::string m_strExpectedContentType = "image/jpeg";
    int m_bTls;
    // Sx: while set, the answer is ready right after its header (no body, no type test).
    bool m_bContinue = false;
    // The code of an answer OnReceive refused (type 2), 0 when none.
    std::atomic<int> m_nRefusedCode{0};

   private:
    bool ReadHeader();
    bool ReceiveBody(std::int64_t length);
    int ReadSome(char* buffer, int size);
    bool Grow(int size);
    bool LoopRunning() const;
    // Whether the last header holds the (lower-case) name, with a value or without.
    bool HasHeader(const std::string& name);
  };

  CStaticImageObject(const KestraLib::CNetworkConfig& network, const KestraLib::CImageConfig& image,
                     still::Variant variant, KestraLib::CThrowSite site);
  virtual ~CStaticImageObject();
  CStaticImageObject(const CStaticImageObject&) = delete;
  CStaticImageObject& operator=(const CStaticImageObject&) = delete;

  // resolutionRequest (Sx): the request of "resolution_object", for which 204 is success.
  std::unique_ptr<KestraLib::IBinaryBlock> TakeImage(const still::OptionMap& options, bool resolutionRequest = false);
  // From another thread: stops the take in progress (its socket's stop flag and wake event), so
  // that its connect, answer wait or body read ends at once; that take gives no picture and
  // throws nothing. A take that starts later is not affected.
  void RequestStop();
  void SetTls(bool tls) { m_bTls = tls ? 1 : 0; }

  int m_nErrorType = 0;
  int m_nErrorCode = 0;
  std::string m_strErrorText;
  KestraLib::CNetworkConfig m_network;
  KestraLib::CImageConfig m_image;
  std::unique_ptr<CImageSocket> m_socket;
  std::wstring m_strCookie;
  int m_nTrailingBytes = 0;
  int m_bTls = 0;

 private:
  void GetCookie(const std::string& request);
  // Server and Port, or the camera agent's in agent mode.
  std::string Host() const;
  int Port() const;
  void TakeSocketError(const CImageSocket& socket);
  // Replaces m_socket under the lock that RequestStop takes (the old socket closes outside it).
  void SetSocket(std::unique_ptr<CImageSocket> socket);

  std::mutex m_socketLock;

  still::Variant m_variant;
  KestraLib::CThrowSite m_site;
};
