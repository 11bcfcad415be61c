// The error manager of every libjpeg use in the tree. libjpeg reports a fatal error through
// error_exit, which must not return; ours jumps back (setjmp/longjmp) into the frame of Run,
// which then throws CLibjpegError with libjpeg's message text. So no C++ exception ever
// crosses libjpeg's C frames, whether libjpeg was built with unwind tables or not. Warnings
// stay silent.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <stdexcept>
#include <string>

#include <jpeglib.h>

namespace imaging {

class CLibjpegError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CLibjpegErrors {
 public:
  CLibjpegErrors();
  CLibjpegErrors(const CLibjpegErrors&) = delete;
  CLibjpegErrors& operator=(const CLibjpegErrors&) = delete;

  // For the err field of a compress or decompress object.
  jpeg_error_mgr* Manager() { return &m_state.base; }

  // Runs body, which calls libjpeg. A fatal libjpeg error ends body and throws CLibjpegError.
  // The jump skips body's own frames: objects with destructors must not live there across a
  // libjpeg call (make them before Run). Exceptions thrown by body itself pass as usual.
  template <class Body>
  void Run(Body&& body) {
    if (setjmp(m_state.jump) == 0) {
      body();
      return;
    }
    throw CLibjpegError(m_state.message);
  }

 private:
  struct CState {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
  };
  static void ErrorExit(j_common_ptr info);
  static void OutputMessage(j_common_ptr info);

  CState m_state{};
};

}  // namespace imaging
