// The tagged event feed: pictures are grouped into events by the kind tags of their names
// (pre-event, event and post-event tags set per camera), without limits or per-model rules.
#pragma once

#include "events/EventBinaryThread.h"

#include <string>

namespace events {

class CEventBinaryThreadTagged : public CEventBinaryThread {
 public:
  CEventBinaryThreadTagged(const KestraLib::CKeyValueList& list, const KestraLib::CEventMotionConfig& config,
                           KestraLib::IEventThreadCallback* listener);

 protected:
  void ThreadMain() override;
  void DeliverEvents(FileList& list) override;

  std::wstring m_preTag = L"A";    // "per_time"
  std::wstring m_eventTag = L"B";  // "cur_time"
  std::wstring m_postTag = L"C";   // "suf_time"
};

// The single-picture event feed: every matching picture is an event of its own, handed over in
// the first pass that lists it.
class CEventBinaryThreadSingleJpeg : public CEventBinaryThread {
 public:
  CEventBinaryThreadSingleJpeg(const KestraLib::CKeyValueList& list, const KestraLib::CEventMotionConfig& config,
                               KestraLib::IEventThreadCallback* listener);

 protected:
  void ThreadMain() override;
  void DeliverEvents(FileList& list) override;
};

}  // namespace events
