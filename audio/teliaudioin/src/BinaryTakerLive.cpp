/*
 * Implements a taker that can do one thing, start an audio thread. Initialize stores the
 * configurations and entries, and StartAudioThread builds a worker from those copies, so
 * Initialize has to come first. The other requests throw an exception with a fixed line number
 * that tells them apart.
 */
#include "teliaudioin/BinaryTakerLive.h"

#include "net/SocketHelpers.h"
#include "teliaudioin/AudioInThread.h"

using namespace KestraLib;

namespace {
const char kSource[] = "BinaryTakerLive";
const char kRevision[] = "$Rev: 2575 $";
}  // namespace

void CBinaryTakerLive::StartMotionAudioThread(std::unique_ptr<IMotionAudioThread>&, IMotionThreadCallback*, bool,
                                              IAudioThreadCallback*, bool) {
  throw CException_NonSupportFunc(kRevision, kSource, 46);
}

void CBinaryTakerLive::StartMotionThread(std::unique_ptr<IThread>&, IMotionThreadCallback*) {
  throw CException_NonSupportFunc(kRevision, kSource, 35);
}

void CBinaryTakerLive::StartAudioThread(std::unique_ptr<IThread>& thread, IAudioThreadCallback* callback) {
  // The entries are set before Start, because the worker reads them as soon as it runs.
  auto made = std::make_unique<CAudioInThread>(m_networkConfig, m_audioConfig, callback);
  made->SetParameters(m_parameters);
  made->Start();
  // Destroys the thread object held so far; a CAudioInThread stops and joins its worker at this
  // point.
  if (thread.get() != made.get()) thread.reset();
  thread = std::move(made);
}

std::unique_ptr<IBinaryBlock> CBinaryTakerLive::TakeImage() { throw CException_NonSupportFunc(kRevision, kSource, 67); }

void CBinaryTakerLive::Initialize(const ParameterMap& parameters, const FuncCodeSet&, const DependMap&, const void*,
                                  const CNetworkConfig& network, const CMotionConfig&, const CImageConfig&,
                                  const CAudioConfig& audio) {
  if (&parameters != &m_parameters) m_parameters = parameters;
  if (&network != &m_networkConfig) m_networkConfig = network;
  if (&audio != &m_audioConfig) m_audioConfig = audio;
  // A "Timeout" of 5 gives 5000.
  ModuleSocketTimeout = m_networkConfig.GetTimeout() * 1000;
}

bool CBinaryTakerLive::Check() { throw CException_NonSupportFunc(kRevision, kSource, 62); }
