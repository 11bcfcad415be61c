// CPLRuzEru: the taker's handle on the camera-module bridge. Loads RuzEruBridge by its absolute
// path beside the taker (the bridge finds the kit in VodavoDORi through its own run path; no
// environment variable changes), binds the nine entry points and wraps the calls that need a
// wait or a fault guard. One object serves every streaming thread of one camera session.
#pragma once

#include "p2p/pcam.h"
#include "platform/library.h"

#include <string>

class CPLRuzEru {
 public:
  CPLRuzEru() = default;
  CPLRuzEru(const CPLRuzEru&) = delete;
  CPLRuzEru& operator=(const CPLRuzEru&) = delete;

  virtual void OutputDebug(const char* text);
  virtual void OutputError(const char* format, ...) __attribute__((format(printf, 2, 3)));
  virtual void OutputTrace(const char* format, ...) __attribute__((format(printf, 2, 3)));
  virtual std::wstring GetDllName();
  // Terminate(), then unloadDll().
  virtual ~CPLRuzEru();

  // folder: the taker's folder with its trailing separator (null: this module's folder).
  // 1 when the bridge was loaded and every entry point bound.
  int Initialize(const wchar_t* folder);
  int LoadDll();
  void unloadDll();
  // Disconnects this object's camera and waits; the last initialised loader of the process
  // also ends the bridge (pcam_Terminate) and waits, the others leave it to the cameras still
  // served. 1 when done, 0 when not initialised or the bridge refused.
  int Terminate();
  int ConnectCam(int index, const char* uid, const char* password);
  void DisConnectCam();
  // Marks pcam_Initialize as called through this object (counted for Terminate).
  void MarkInitialized();

  platform::HMODULE module = nullptr;
  int loaded = 0;
  int initialized = 0;
  int connectedIndex = -1;
  std::wstring searchPrefix;
  int waitAfterDisConnectMs = 5000;
  int waitAfterTerminateMs = 3000;
  PcamInitializeFn m_lpfnInitialize = nullptr;
  PcamTerminateFn m_lpfnTerminate = nullptr;
  PcamSetCallbackFuncH264Fn m_lpfnSetCallbackFuncH264 = nullptr;
  PcamSetCallbackFuncRGB24Fn m_lpfnSetCallbackFuncRGB24 = nullptr;
  PcamConnectCamFn m_lpfnConnectCam = nullptr;
  PcamDisConnectCamFn m_lpfnDisConnectCam = nullptr;
  PcamGetConnectionStateFn m_lpfnGetConnectionState = nullptr;
  PcamH264toYUV420Fn m_lpfnH264toYUV420 = nullptr;
  PcamYUV420toRGB24Fn m_lpfnYUV420toRGB24 = nullptr;

 private:
  std::wstring m_folder;  // where the bridge is loaded from, with its trailing separator
};
