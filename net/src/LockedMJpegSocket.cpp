/*
 * Connects this socket class to the shared multipart templates: the receive notification reads the
 * answer's header, and ReadPart then delivers one part per call.
 */
#include "net/LockedMJpegSocket.h"

#include "MultipartReader.h"
#include "net/MJpegSocket.h"

using namespace platform;

CLockedMJpegSocket::~CLockedMJpegSocket() { Close(); }

bool CLockedMJpegSocket::CreateWithReceiveBuffer(int bufferSize, int type, int protocol, int localPort) {
  // The leading "::" selects the shared template, which this member's name would otherwise hide.
  return ::CreateWithReceiveBuffer(*this, bufferSize, type, protocol, localPort);
}

void CLockedMJpegSocket::OnReceive(int) { ReadStreamHeader(*this); }

std::unique_ptr<std::uint8_t[]> CLockedMJpegSocket::ReadPart(int& length) {
  CPartRules rules;
  rules.requireLength = true;
  return ReadMultipartPart(*this, rules, length, [this](char* buffer, int size) { return Recv(buffer, size, 0); });
}
