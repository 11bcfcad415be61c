// The bridge's nine exports. An index outside 0 to 63 answers 0 (or does nothing).
#include "RuzEruSession.h"

using ruzeru::Bridge;

extern "C" {

__attribute__((visibility("default"))) int pcam_Initialize() { return Bridge().Initialize(); }

__attribute__((visibility("default"))) int pcam_Terminate() { return Bridge().Terminate(); }

// The audio callback is shared with pcam_SetCallbackFuncRGB24, so the later of the two calls
// decides it, even when it passes null.
__attribute__((visibility("default"))) PcamVideoCallback pcam_SetCallbackFuncH264(PcamVideoCallback video,
                                                                                   PcamAudioCallback audio) {
  Bridge().videoCallback = video;
  Bridge().audioCallback = audio;
  return video;
}

__attribute__((visibility("default"))) PcamRgbCallback pcam_SetCallbackFuncRGB24(PcamRgbCallback rgb,
                                                                                  PcamAudioCallback audio) {
  Bridge().rgbCallback = rgb;
  Bridge().audioCallback = audio;
  return rgb;
}

// The index is checked first because SessionFor does not check it. Prepare must precede LogIn,
// which refuses a session without kit objects.
__attribute__((visibility("default"))) int pcam_ConnectCam(int index, const char* uid, const char* password) {
  if (!p2p::IsSessionIndex(index) || uid == nullptr || password == nullptr) return 0;
  ruzeru::RuzEruSession& session = Bridge().SessionFor(index);
  session.Prepare();
  return session.LogIn("admin", uid, password);
}

// The session keeps its slot, kit objects and decoder, so a later pcam_ConnectCam reuses them.
__attribute__((visibility("default"))) void pcam_DisConnectCam(int index) {
  ruzeru::RuzEruSession* session = Bridge().Session(index);
  if (session == nullptr) return;
  session->Disconnect(true);
  session->ClearConnection();
  session->rgbBuffer.clear();
}

__attribute__((visibility("default"))) int pcam_GetConnectionState(int index) {
  ruzeru::RuzEruSession* session = Bridge().Session(index);
  return session == nullptr ? 0 : session->state.load();
}

// Answers 1 only when a picture came out; a decoding error and a picture still pending both give
// 0.
__attribute__((visibility("default"))) int pcam_H264toYUV420(int index, const char* data, int size,
                                                              PcamYuvPicture* out) {
  ruzeru::RuzEruSession* session = Bridge().Session(index);
  if (session == nullptr || data == nullptr || size <= 0 || out == nullptr) return 0;
  return session->Decode(data, size, out);
}

// The index only has to name an existing session; the conversion uses none of its state. The
// library's 0 for success becomes 1 here.
__attribute__((visibility("default"))) int pcam_YUV420toRGB24(int index, const PcamYuvPicture* picture,
                                                               unsigned char* out) {
  if (Bridge().Session(index) == nullptr || picture == nullptr || out == nullptr) return 0;
  return ruzeru::DecoderYuvToRgb24(picture->y, picture->u, picture->v, out, picture->width, picture->height) == 0
             ? 1
             : 0;
}

}  // extern "C"
