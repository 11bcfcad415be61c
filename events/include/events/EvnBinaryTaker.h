// The event-feed plug-in object: keeps the host's parameters and configuration and starts
// folder threads from copies of them.
#pragma once

#include "KestraLib/EventFeed.h"
#include "KestraLib/HostConfig.h"
#include "KestraLib/KeyValueList.h"
#include "KestraLib/Plugin.h"

#include <memory>

namespace events {

class CEventBinaryThread;

class CEvnBinaryTaker : public KestraLib::IEventFeed {
 public:
  CEvnBinaryTaker() = default;
  void SetParameters(const KestraLib::ParameterMap& parameters, const KestraLib::CKeyValueList& list,
                     const KestraLib::CEventMotionConfig& config) override;
  void Start(std::unique_ptr<KestraLib::IThread>& thread, KestraLib::IEventThreadCallback* listener) override;

 protected:
  // The folder thread of this feed (a build with more codecs gives its own).
  virtual std::unique_ptr<CEventBinaryThread> MakeThread(const KestraLib::CKeyValueList& list,
                                                         const KestraLib::CEventMotionConfig& config,
                                                         KestraLib::IEventThreadCallback* listener);

 private:
  KestraLib::ParameterMap m_parameters;
  KestraLib::CKeyValueList m_list;
  KestraLib::CEventMotionConfig m_config;
};

// The feed object of a build whose folder thread is Thread.
template <class Thread>
class CEvnBinaryTakerOf : public CEvnBinaryTaker {
 protected:
  std::unique_ptr<CEventBinaryThread> MakeThread(const KestraLib::CKeyValueList& list,
                                                 const KestraLib::CEventMotionConfig& config,
                                                 KestraLib::IEventThreadCallback* listener) override {
    return std::make_unique<Thread>(list, config, listener);
  }
};

}  // namespace events
