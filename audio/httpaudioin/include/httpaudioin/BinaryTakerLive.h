// CBinaryTakerLive: the live-taker object of the HTTP audio-in plug-ins. Audio streams only;
// motion, motion with audio and the check are refused, the still image is empty.
#pragma once

#include "audio/AudioOnlyTakerLive.h"
#include "httpaudioin/AudioInThread.h"

struct CHttpAudioInBuild {
  static std::unique_ptr<CAudioInThread> MakeThread(const KestraLib::CNetworkConfig& network,
                                                    const KestraLib::CAudioConfig& audio,
                                                    KestraLib::IAudioThreadCallback* callback) {
    return std::make_unique<CAudioInThread>(audio, network, callback);
  }
  static constexpr const char* kRevision = "$Rev: 1312 $";
  static constexpr int kMotionAudioLine = 46, kMotionLine = 34, kImageLine = 0, kCheckLine = 63;
};

using CBinaryTakerLive = audio::CAudioOnlyTakerLive<CHttpAudioInBuild>;
