// The camera-module bridge's flat interface: the nine pcam_* exports of RuzEruBridge, their
// callback types and the decoder's YUV picture record, shared by the bridge and its loader.
#pragma once

#include <cstdint>

extern "C" {

// A decoded picture: three tightly packed 4:2:0 planes (Y rows width bytes apart, U and V
// rows (width + 1) / 2 apart), the size, and two words the bridge does not read.
struct PcamYuvPicture {
  const std::uint8_t* y;
  const std::uint8_t* u;
  const std::uint8_t* v;
  int width;
  int height;
  int reserved[2];
};

// One H.264 frame as received: (index, data, size, 0, 0).
using PcamVideoCallback = int (*)(int index, const char* data, int size, int, int);
// The frame decoded to 24-bit RGB, byteCount = width x height x 3.
using PcamRgbCallback = int (*)(int index, const unsigned char* pixels, int byteCount, int width, int height);
// One PCM block with its format.
using PcamAudioCallback = int (*)(int index, const char* data, int size, int sampleRate, int bitsPerSample,
                                  int channels);

using PcamInitializeFn = int (*)();
using PcamTerminateFn = int (*)();
using PcamSetCallbackFuncH264Fn = PcamVideoCallback (*)(PcamVideoCallback, PcamAudioCallback);
using PcamSetCallbackFuncRGB24Fn = PcamRgbCallback (*)(PcamRgbCallback, PcamAudioCallback);
using PcamConnectCamFn = int (*)(int index, const char* uid, const char* password);
using PcamDisConnectCamFn = void (*)(int index);
using PcamGetConnectionStateFn = int (*)(int index);
using PcamH264toYUV420Fn = int (*)(int index, const char* data, int size, PcamYuvPicture* out);
using PcamYUV420toRGB24Fn = int (*)(int index, const PcamYuvPicture* picture, unsigned char* out);

}  // extern "C"

namespace p2p {

// Sessions of one bridge: indexes 0 to kSessionCount - 1.
inline constexpr int kSessionCount = 64;
inline constexpr bool IsSessionIndex(int index) { return index >= 0 && index < kSessionCount; }

// Connection states of a session as pcam_GetConnectionState reports them.
enum PcamState : int { kNotConnected = 0, kConnected = 1, kConnecting = 2, kDisconnecting = 3 };

}  // namespace p2p
