// CBinaryTakerLive: the live-taker object of the Teli audio-in plug-in. Audio streams only;
// motion, motion with audio, the still image and the check are refused.
#pragma once

#include "audio/AudioOnlyTakerLive.h"
#include "teliaudioin/AudioInThread.h"

struct CTeliAudioInBuild {
  static std::unique_ptr<CAudioInThread> MakeThread(const KestraLib::CNetworkConfig& network,
                                                    const KestraLib::CAudioConfig& audio,
                                                    KestraLib::IAudioThreadCallback* callback) {
    return std::make_unique<CAudioInThread>(network, audio, callback);
  }
  static constexpr const char* kRevision = "$Rev: 2575 $";
  static constexpr int kMotionAudioLine = 46, kMotionLine = 35, kImageLine = 67, kCheckLine = 62;
};

using CBinaryTakerLive = audio::CAudioOnlyTakerLive<CTeliAudioInBuild>;
