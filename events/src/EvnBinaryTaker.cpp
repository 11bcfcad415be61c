/*
 * Keeps the settings for an event thread and starts one from them on request. SetParameters must
 * come before Start, which passes the stored values to whatever MakeThread builds.
 */
#include "events/EvnBinaryTaker.h"

#include "events/EventBinaryThread.h"

namespace events {

void CEvnBinaryTaker::SetParameters(const KestraLib::ParameterMap& parameters,
                                    const KestraLib::CKeyValueList& list,
                                    const KestraLib::CEventMotionConfig& config) {
  // The address tests skip the copy when a caller passes the stored object itself.
  if (&parameters != &m_parameters) m_parameters = parameters;
  if (&list != &m_list) m_list = list;
  if (&config != &m_config) m_config = config;
}

void CEvnBinaryTaker::Start(std::unique_ptr<KestraLib::IThread>& thread,
                            KestraLib::IEventThreadCallback* listener) {
  std::unique_ptr<CEventBinaryThread> worker = MakeThread(m_list, m_config, listener);
  // The parameters go in before Start, since the new thread may read them at once.
  worker->SetParameters(m_parameters);
  worker->Start();  // on a throw the new thread object goes with the unwinding
  thread = std::move(worker);
}

std::unique_ptr<CEventBinaryThread> CEvnBinaryTaker::MakeThread(const KestraLib::CKeyValueList& list,
                                                                const KestraLib::CEventMotionConfig& config,
                                                                KestraLib::IEventThreadCallback* listener) {
  return std::make_unique<CEventBinaryThread>(list, config, listener);
}

}  // namespace events
