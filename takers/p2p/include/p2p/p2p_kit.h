// The P2P kit (library "P2PAVCore") as the camera-module bridge uses it. The kit keeps one
// object per AV channel of a camera; the frame, status and answer callbacks come on the kit's
// own threads with the user data registered for them. Where the kit's types are not known the
// plainest one is taken: handles are opaque pointers, results and codes are ints.
#pragma once

#include <cstdint>

extern "C" {

using P2PKitObject = void*;

// One received frame: data and size, the frame-information record with its size in bytes
// (codec id at offset 0, flags at offset 2, see below), the frame's number, and the user data.
using P2PFrameCallback = void (*)(const char* data, int size, const char* frameInfo, int frameInfoSize,
                                  unsigned int frameNumber, void* user);
// A connection status: a first word the bridge does not read, the status code, the object it
// concerns, status bits, and the user data.
using P2PStatusCallback = void (*)(int reserved, int code, P2PKitObject object, int bits, void* user);
// A camera answer: type, data, size, two words passed through unread, and the user data.
using P2PAnswerCallback = void (*)(int type, const char* data, int size, int fourth, int fifth, void* user);

// The asynchronous disconnection's record: the kit calls done(session) on one of its threads
// when the disconnection has finished or the time-out has passed.
struct P2PBeginDisconnect {
  int timeoutMs;
  void (*done)(void* session);
  void* session;
};

P2PKitObject apiCreateObj(int id, void* reserved1, void* reserved2, void* reserved3);
int apiSetConnInfo(P2PKitObject object, int id, const char* uid, const char* user, const char* password, int sid);
int apiRegCB_OnAVFrame(P2PKitObject object, P2PFrameCallback callback, void* user);
int apiRegCB_OnStatus(P2PKitObject object, P2PStatusCallback callback, void* user);
int apiRegCB_OnRecvIOCtrl(P2PKitObject object, P2PAnswerCallback callback, void* user);
// 0 when the connection attempt was started; the outcome comes as a status.
int apiConnect(P2PKitObject object, int channel);
int apiStartVideo(P2PKitObject object);
int apiStartAudio(P2PKitObject object);
int apiStopRecording(P2PKitObject object);
int apiStopAudioRecording(P2PKitObject object);
int apiStopEventRecording(P2PKitObject object);
int apiStopAudio(P2PKitObject object);
int apiStopSpeak(P2PKitObject object);
int apiStopVideo(P2PKitObject object);
int apiDisconnect(P2PKitObject object, int flag);
int apiBeginDisconnect(P2PKitObject object, int flag, P2PBeginDisconnect* record);
void apiReleaseObj(P2PKitObject object);
const char* apiGetUID(P2PKitObject object);
// Information of the object; item 10 is the kit's session id.
int apiGetObjInfo(P2PKitObject object, int item);
void adpcmResetDecode();

}  // extern "C"

namespace p2p {

// Codec ids of the frame information.
inline constexpr int kCodecH264 = 78;
inline constexpr int kCodecPcm = 140;
// The status that reports a made connection, and the object information holding the session id.
inline constexpr int kStatusConnected = 2;
inline constexpr int kObjInfoSid = 10;
// The camera answer that lists its channels.
inline constexpr int kAnswerChannelList = 809;

}  // namespace p2p
