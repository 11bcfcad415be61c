// CCameraControl: the table-driven HTTP camera controller. Every command is one entry of the
// camera model's command table; the controller completes it into an HTTP/1.1 request, fills in
// positions, speeds and coordinates, sends it on a fresh connection and checks the status.
// Failures are raised as exceptions of the KestraLib tree, mapped through ErrorParse.xml.
//
// One source, three builds (KESTRA_PTZ_BUILD): 0 the plain controller (PtzAxis), 1 the TOA
// build on the locked socket with the speed form of PtzPanTilt (PtzToa), 2 the Teli build with
// start and stop commands and step-based moves to the centre (PtzTeli).
#pragma once

#include "KestraLib/CameraController.h"
#include "KestraLib/NetworkConfig.h"

#if KESTRA_PTZ_BUILD == 1
#include "net/MyLockedSocket.h"
using CControlSocketBase = CMyLockedSocket;
#else
#include "net/MySocket.h"
using CControlSocketBase = CMySocket;
#endif

#include <map>
#include <memory>
#include <string>

namespace KestraLib {
class CException;
}

// The texts and lines that this build's exceptions carry.
struct CControlBuild {
  const char* revision;
  int connectLine;   // a failed connection of a command
  int commandLine;   // a failed command exchange or refused status
  int positionLine;  // a failed position request
  int notSupportedALine;
  int notSupportedBLine;
};
extern const CControlBuild kControlBuild;
inline constexpr char kControlSource[] = "CameraControl";

// The position sector of a direction angle in degrees (-180 to 180): 1 left, 2 down-left,
// 3 down, 4 down-right, 5 right, 6 up-right, 7 up, 8 up-left. The TOA build's sectors are 45
// degrees wide, the Teli build's straight ones 35 and its diagonals 55.
int GetDirectionSector(double angle);

class CCameraControl : public KestraLib::ICameraController {
 public:
  // The command connection: one answer read on the socket's receive thread into the status,
  // the reason phrase and the body.
  class CControlSocket : public CControlSocketBase {
   public:
    CControlSocket() = default;
    ~CControlSocket() override;

    // Reads the answer's header (up to 4096 bytes, until "\r\n\r\n") and what follows it,
    // then marks the answer received. The peer's end, a failed read, a stop, the closing of
    // the socket or a full buffer before the header's end leave it unmarked, so that the
    // caller's wait ends with its time-out or the closed connection.
    void OnReceive(int error) override;

    std::string m_body;

   private:
    // One read into the buffer: bytes read, 0 at the peer's end, -1 on failure or stop,
    // -2 when nothing is waiting.
    int ReadSome(char* buffer, int size);
  };

  CCameraControl();
  ~CCameraControl() override;

  bool Initialize(const KestraLib::ParameterMap& parameters, const KestraLib::CNetworkConfig& network,
                  const void* reserved) override;
  void Pan(int direction) override;
  void Tilt(int direction) override;
  void Zoom(int direction) override;
  void GoPreset(int number) override;
  void GoHome() override;
  void PtzPanTilt(int pan, int tilt) override;
  void PtzZoom(int zoom) override;
  void PtzMoveToCenter(int width, int height, int x, int y) override;
  virtual void PtzPan(int speed);
  virtual void PtzTilt(int speed);
  [[noreturn]] virtual void NotSupportedA();
  [[noreturn]] virtual void NotSupportedB();

  // The request bytes of the entry, or empty when the entry is absent or empty.
  std::string BuildCommandRequest(const std::string& name);
  // One command exchange on a fresh connection; failures raise the mapped exception.
  void SendCommand(const std::string& request);
  // Replaces the command socket by a new connected one; failures raise (see SendCommand).
  bool OpenControlSocket();
  // The mapped exception for the socket's error state, or null when it holds none.
  static std::unique_ptr<KestraLib::CException> CreateSocketException(const CControlSocket& socket, int line);
  // The body of the camera's answer (status 200) to a GET of path; failures raise.
  std::string RequestPositionText(const std::string& path);
  // The six numbers of a range text {panMin,panMax},{tiltMin,tiltMax},{zoomMin,zoomMax} (integers,
  // no blanks); false when the text does not match as a whole.
  static bool ReadRanges(const std::string& text, double (&ranges)[6]);
  // Ranges from "position_value_minmax", positions from the camera.
  void ReadPosition();
  // The leading number of text, or its braced expression evaluated.
  static double EvaluateValue(const char* text);
  // value with its first braced expression replaced by the computed target of the axis
  // (1 pan, 2 tilt, 3 zoom), wrapped or clamped to the axis's range.
  std::wstring FormatPtzValue(const std::wstring& value, int axis) const;
  // text with the braced expression around the first "[PRESET_ID]" computed for number.
  static std::wstring SubstitutePresetId(const std::wstring& text, int number);
  // Pan, tilt and zoom from an answer: the body rewritten by the model's expression and
  // format must read "pan,tilt,zoom". False when the body is empty or does not fit.
  static bool ExtractPosition(const std::string& body, const std::wstring& expression, const std::wstring& format,
                              double& pan, double& tilt, double& zoom);
  // The speed substitution: axis placeholder by speed, then the first braced expression.
  static std::string SubstituteSpeed(std::string text, const char* placeholder, int speed);
  // The first braced expression (not at the very start) evaluated, 0 < x < 1 raised to 1.
  static std::string EvaluateFirstBraces(std::string text);

  // The stored positions and ranges (read-back results).
  double Position(int axis) const;
  double RangeMin(int axis) const;
  double RangeMax(int axis) const;
#if KESTRA_PTZ_BUILD == 2
  int PanTiltDirection() const { return m_panTiltDirection; }
  int ZoomDirection() const { return m_zoomDirection; }
#endif

 private:
  std::wstring Parameter(const std::wstring& key) const;
  bool HasParameter(const std::wstring& key) const;
  void PanTiltZoomPair(const char* move, const char* stop);
  void FallBackPanTilt(int pan, int tilt);
  // One speed command of an axis: the positive, negative or stop entry by the speed's sign,
  // the placeholder replaced by the speed's magnitude, then the first braced expression.
  void PtzAxis(int speed, const char* positive, const char* negative, const char* stop, const char* placeholder);
  void FillHomeOrPreset(const std::string& name, std::wstring& value);
  // The mapped exception of a failed creation or connection: type 1 with the socket's code,
  // -1 when it recorded none.
  [[noreturn]] static void RaiseConnectError(std::unique_ptr<CControlSocket> socket, int line);

  std::unique_ptr<CControlSocket> m_socket;
  KestraLib::CNetworkConfig m_network;
  std::map<std::wstring, std::wstring> m_parameters;
  double m_panPosition = 0, m_tiltPosition = 0, m_zoomPosition = 0;
  double m_panMin = 0, m_panMax = 0, m_tiltMin = 0, m_tiltMax = 0, m_zoomMin = 0, m_zoomMax = 0;
  bool m_relay = false;
#if KESTRA_PTZ_BUILD == 2
  int m_panTiltDirection = 0;
  int m_zoomDirection = 0;
#endif
};
