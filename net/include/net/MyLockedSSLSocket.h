// CMyLockedSSLSocket: the TLS client socket of the camera plug-ins, over OpenSSL. It keeps the
// fields, buffer, header map, error pairs and rules of CMyLockedSocket and adds a TLS session:
// a direct or proxied (CONNECT) connect that ends in a verified handshake, TLS forms of send,
// receive and header reading, the error pause of the socket log, and an orderly shutdown.
//
// One exchange: CreateForTls(1, 6, 0); SetProxyServerList if any; Connect(host, port);
// SetResponseReady(0) and ClearBuffer; Send; WaitForResponse; Close. The owner's OnReceive
// override calls the TLS ReadHttpResponseHeader and Receive on the TLS receive thread.
//
// The server's chain must verify against the authorities of the CA folder ($KESTRA_CERT_DIR,
// else /etc/kestra/cert_OK, in OpenSSL's hashed form) within depth 1, and the certificate must
// name the host given to Connect (its IP address for a dotted one); names also go out as SNI.
// No wait polls: each blocks on what OpenSSL asks for (readable or writable) beside the
// socket's wake event, with the time left. OpenSSL calls on one session are serialised, and
// the receive thread hands a read notification on only when the session holds application
// data, so records such as session tickets never start an answer read. Reason lines of failures go to the socket log of
// the module given to the constructor. Nothing throws.
#pragma once

#include "KestraLib/Thread.h"
#include "net/MyLockedSocket.h"
#include "net/SocketLog.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

class CMyLockedSSLSocket : public CMyLockedSocket {
 public:
  // The TLS receive thread: the receive loop of the plain socket, started after the handshake.
  class CMyThread : public KestraLib::CWorkerThread {
   public:
    explicit CMyThread(CMyLockedSSLSocket* socket) : m_socket(socket) {}
    ~CMyThread() override;
    void RequestStop() override;

   protected:
    void ThreadMain() override;

   private:
    CMyLockedSSLSocket* m_socket;
  };

  // module: an address inside the plug-in module whose socket log this socket writes to.
  explicit CMyLockedSSLSocket(const void* module = SocketLogThisModule());
  ~CMyLockedSSLSocket() override;

  // The socket and its events, without any receive thread. Event failure: (1, -1), false.
  bool CreateForTls(int type, int protocol, int localPort);
  void SetTimeoutSeconds(unsigned seconds);
  // Direct or through the proxy list: TCP connect, TLS handshake, receive thread.
  bool Connect(const std::string& host, int port);
  // SSL_write until all is sent (a length of 0 or less: up to the terminating zero); the
  // flags are ignored. Answers the bytes sent.
  int Send(const char* data, int length, int flags);
  // One SSL_read: the bytes read, 0 at the TLS end or when closed, -1 to try later or on
  // failure.
  int Read(char* buffer, int size, int flags);
  // SSL_read until the buffer holds count bytes; false with (1, 258) whenever fewer are held
  // (time-out, stop, closing, the peer's TLS end), (1, -4) for a refused count.
  bool Receive(std::int64_t count);
  // The header read of the plain socket over TLS.
  bool ReadHttpResponseHeader();
  // Stops the TLS thread, shuts TLS down within the time-out, closes the socket.
  void Close();
  // The pause after a TLS error (the socket log's ERROR_sleep), ended at once by a stop, the
  // operation's time-out (counted from start, a GetTickCount64 value) or the closing flag.
  void SleepOnError(std::uint64_t start);

  // The CA folder the handshake trusts.
  static std::filesystem::path CertificateFolder();

  // Fields added to the plain socket's, in the order of the design.
  const void* m_hTlsLogModule;
  SSL* m_pSsl = nullptr;
  SSL_CTX* m_pSslCtx = nullptr;
  std::recursive_mutex m_tlsLock;
  std::shared_ptr<CMyThread> m_tlsThread;

 protected:
  // Asks the session: only application data (or its end, or an error) starts OnReceive.
  bool HasDataToReceive(unsigned long pending, int error) override;

 private:
  bool ConnectViaProxies(const std::string& host, int port);
  bool ConnectSocket();
  enum class ProxyReply { kNone, kAnswered, kRefused };
  ProxyReply ProxyConnect(const std::string& host, int port);
  bool Handshake(int step, const std::string& host);
  bool StartReceiving();
  // Waits for what OpenSSL asked (error 2 readable, 3 writable), a wake, or the deadline.
  CSocketWaits::Result WaitForTls(int sslError, std::uint64_t deadline, bool watchWake = true);
  bool Ending() const { return m_bClosing || m_bClosed; }
  void FreeSession();
  // One OpenSSL call on the session at a time, whichever thread makes it (waits are made
  // outside it).
  template <typename Call>
  int Locked(Call call, int* sslError);

  std::mutex m_sslLock;
};
