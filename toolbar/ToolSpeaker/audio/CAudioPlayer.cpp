/*
 * Looks up wave formats and passes the player's controls on to the sound output. Start, Stop,
 * Pause and SetSpeed go through EnsureWorker, which tries again to make an output that is not
 * there; HasOutput only looks.
 */
#include "CAudioPlayerImpl.h"

namespace speaker {

platform::WAVEFORMATEX FormatOf(const std::wstring& mediaType) {
  struct Row {
    const wchar_t* type;
    platform::WAVEFORMATEX format;
  };
  static const Row rows[] = {
      {L"audio/basic", {7, 1, 8000, 8000, 1, 8, 0}},       {L"audio/PCMU", {7, 1, 8000, 8000, 1, 8, 0}},
      {L"audio/16kadpcm", {2, 1, 8000, 2000, 0, 2, 0}},    {L"audio/24kadpcm", {2, 1, 8000, 3000, 0, 3, 0}},
      {L"audio/32kadpcm", {2, 1, 8000, 4000, 0, 4, 0}},    {L"audio/g726", {2, 1, 8000, 4000, 0, 4, 0}},
      {L"audio/g726-mixed", {2, 1, 8000, 4000, 0, 4, 0}},  {L"audio/40kadpcm", {2, 1, 8000, 5000, 5, 5, 0}},
      {L"audio/x-8000x16pcm", {1, 1, 8000, 16000, 2, 16, 0}}, {L"audio/wave", {1, 1, 8000, 16000, 2, 16, 0}},
      {L"audio/x-16000x16pcm", {1, 1, 16000, 32000, 2, 16, 0}},
  };
  for (const Row& row : rows)
    if (mediaType == row.type) return row.format;
  return platform::WAVEFORMATEX{0, 0, 0, 0, 0, 0, 0};
}

}  // namespace speaker

CAudioPlayer::CAudioPlayer(IPlayAudioListener* listener, QWidget* window)
    : m_impl(std::make_unique<Impl>(listener, window)) {
  m_impl->EnsureWorker();
}

CAudioPlayer::~CAudioPlayer() {
  // Stop joins the fill thread, which uses the worker and the data in ReadStream, so both are
  // dropped only after it.
  if (m_impl->m_worker && m_impl->m_worker->Stop()) m_impl->m_worker->Reset();
  m_impl->m_worker.reset();
  m_impl->m_data.reset();
}

void CAudioPlayer::Start() {
  // With a zero time base the audio time lies far from a clock such as 1767225600 s, so the first
  // fill exceeds the drift limit.
  m_impl->m_start = m_impl->m_gaps = m_impl->m_end = 0;
  m_impl->m_lastDrift = 0;
  if (m_impl->EnsureWorker()) m_impl->m_worker->Start();
}

void CAudioPlayer::Stop() {
  if (m_impl->EnsureWorker() && m_impl->m_worker->Stop()) m_impl->m_worker->Reset();
}

void CAudioPlayer::Pause() {
  if (m_impl->EnsureWorker()) m_impl->m_worker->Stop();
}

void CAudioPlayer::SetSpeed(double speed) {
  if (!m_impl->EnsureWorker()) return;
  // The base speed also sets the drift limit: 4 s at speed 2.
  m_impl->m_baseSpeed = m_impl->m_rate = speed;
  m_impl->m_worker->SetRate(speed);
}

bool CAudioPlayer::HasOutput() const { return bool(m_impl->m_worker); }
