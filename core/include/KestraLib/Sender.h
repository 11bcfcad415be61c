// The audio-sender plug-in: it sends talk-back audio, coded by an out-wavelizer, to a camera's
// speaker on a send thread of its own.
#pragma once

#include "KestraLib/BinaryBlock.h"
#include "KestraLib/LiveTaker.h"
#include "KestraLib/Plugin.h"
#include "KestraLib/Thread.h"
#include "platform/export.h"

#include <memory>

namespace KestraLib {

class CNetworkConfig;
class CAudioOutConfig;

// A running send thread. It reports its states and the error that ended an attempt through
// the INetworkThreadCallback it was started with.
class KESTRA_VISIBLE IAudioOutThread : public IThread {
 public:
  // Queues coded audio for sending and takes the holder over; any thread may call it.
  virtual void PutAudio(std::unique_ptr<CBlockHandle> audio) = 0;
};

// Exports CreateBinarySender / DeleteBinarySender. Calling order: Create; Initialize once;
// StartAudioOutThread and PutAudio; Delete after every send thread has ended and been destroyed.
class KESTRA_VISIBLE IBinarySender {
 public:
  virtual ~IBinarySender() = default;
  // Stores copies.
  virtual void Initialize(const ParameterMap& parameters, const CNetworkConfig& network,
                          const CAudioOutConfig& audioOut) = 0;
  // Makes and starts the send thread and puts it into thread (destroying what it held).
  virtual void StartAudioOutThread(std::unique_ptr<IAudioOutThread>& thread,
                                   INetworkThreadCallback* callback) = 0;

 protected:
  IBinarySender() = default;
  IBinarySender(const IBinarySender&) = delete;
  IBinarySender& operator=(const IBinarySender&) = delete;
};

}  // namespace KestraLib
