/*
 * Cuts a stream of picture files into events and hands them to a listener, in two variants of one
 * worker thread. In both, ThreadMain loads the folder, name pattern and model, gives up if
 * ReportStartError objects, builds the name matcher and then enters the base class's picture loop.
 * The settings must be in place before that loop, because the grouping reads them. The tagged
 * variant finds the end of an event from tags, sequence numbers or time gaps, while the single
 * variant makes the first picture of the list an event of its own.
 */
#include "events/EventFeedTagged.h"

namespace events {

namespace {

// Lines of the errors that end the two threads around their picture loops.
constexpr int kTaggedLoopLine = 121;
constexpr int kSingleLoopLine = 107;

}  // namespace

CEventBinaryThreadTagged::CEventBinaryThreadTagged(const KestraLib::CKeyValueList& list,
                                                   const KestraLib::CEventMotionConfig& config,
                                                   KestraLib::IEventThreadCallback* listener)
    : CEventBinaryThread(list, config, listener) {
  m_revision = "$Rev: 1322 $";
  m_vanishedLine = 174;
}

void CEventBinaryThreadTagged::ThreadMain() {
  m_eventNumber = 1;
  m_announcedEvent = -1;
  // A throw part way keeps the settings already read and leaves the later members at their earlier
  // values, so the order of these reads matters.
  try {
    m_folder = m_config.GetFolder();
    m_preImage = m_config.GetPreImage();
    // The product is formed in unsigned arithmetic, where an overflow wraps instead of being
    // undefined; 30 becomes 30000.
    m_receiveTimeOut = static_cast<int>(static_cast<unsigned>(m_config.GetReceiveTimeOut()) * 1000u);
    m_intervalAddSec = m_config.GetIntervalAddSec();
  } catch (const std::exception&) {
    // The first key that is missing or of another type ends the reads.
  }
  // An absent key leaves its member as it was. DeliverEvents treats an empty tag as a rule that is
  // switched off.
  const auto take = [this](const wchar_t* key, std::wstring& target) {
    if (auto it = m_parameters.find(key); it != m_parameters.end()) target = it->second;
  };
  take(L"per_time", m_preTag);
  take(L"cur_time", m_eventTag);
  take(L"suf_time", m_postTag);
  take(L"regex", m_pattern);
  take(L"model", m_model);
  if (ReportStartError(95, 115)) return;
  m_isPanasonic = false;  // every stamp uses the name's own milliseconds
  m_isSanyo = false;
  // With false, a short millisecond text is read as it stands: "5" gives 5, not 500.
  m_matcher = std::make_unique<CFileNameMatcher>(m_pattern, false);
  RunReported([this] { RunJpegLoop(); }, kTaggedLoopLine);
}

void CEventBinaryThreadTagged::DeliverEvents(FileList& list) {
  const std::size_t n = list.size();
  std::size_t run = 0;
  int preCount = m_preImage;
  int prevSeq = -1;
  std::wstring prevTag;
  const CEventFileObject* previous = nullptr;
  for (std::size_t k = 0; k < n; ++k) {
    if (IsRequiredStop()) return;
    const CEventFileObject& e = *list[k];
    // Setting previous here means the time comparison below has a picture to measure from; a list
    // of one skips this and takes the branch for an unbroken list.
    if (k == 0 && n > 1) {
      previous = &e;  // opens the run
      ++run;
      continue;
    }
    bool boundary = false;
    // Holds only at the last picture of a list without an earlier boundary: the whole list is then
    // one event, and run becomes n so that it counts this picture too.
    if (run + 1 == n) {
      boundary = true;
      run = n;
    } else if (!m_postTag.empty() && prevTag == m_postTag) {
      // After a post-event picture only a pre-event picture opens the next event.
      boundary = !m_preTag.empty() && e.tag == m_preTag;
    } else if (e.sequence >= 0) {
      // A changed number starts a new event, such as 5 after 4; -1 means there is no number yet to
      // compare with.
      boundary = prevSeq >= 0 && e.sequence != prevSeq;
      prevSeq = e.sequence;
    } else {
      boundary = platform::DiffSeconds(e.time, previous->time) > m_intervalAddSec;
    }
    prevTag = e.tag;
    if (!m_eventTag.empty() && e.tag == m_eventTag) preCount = static_cast<int>(run);
    if (boundary) {
      if (DeliverAtBoundary(list, e, run, preCount)) return;
      run = 0;
      preCount = m_preImage;
    }
    previous = &e;
    ++run;
  }
}

CEventBinaryThreadSingleJpeg::CEventBinaryThreadSingleJpeg(const KestraLib::CKeyValueList& list,
                                                           const KestraLib::CEventMotionConfig& config,
                                                           KestraLib::IEventThreadCallback* listener)
    : CEventBinaryThread(list, config, listener) {
  m_revision = "$Rev: 171 $";
  m_vanishedLine = 165;
}

void CEventBinaryThreadSingleJpeg::ThreadMain() {
  m_eventNumber = 1;
  m_announcedEvent = -1;
  try {
    m_folder = m_config.GetFolder();
  } catch (const std::exception&) {
    m_folder.clear();
  }
  std::wstring type = L"jpeg";
  if (auto it = m_parameters.find(L"regex"); it != m_parameters.end()) m_pattern = it->second;
  if (auto it = m_parameters.find(L"model"); it != m_parameters.end()) m_model = it->second;
  if (auto it = m_parameters.find(L"type"); it != m_parameters.end()) type = it->second;
  if (ReportStartError(81, 101)) return;
  m_isPanasonic = EqualsNoCase(m_model, L"Panasonic I-PRO");
  m_isSanyo = false;  // this feed has no rule for that model
  m_matcher = std::make_unique<CFileNameMatcher>(m_pattern, false);
  if (!EqualsNoCase(type, L"jpeg")) return;  // another type ends the thread silently
  RunReported([this] { RunJpegLoop(); }, kSingleLoopLine);
}

// Handles at most one picture per call, and a picture that is skipped stays at the front of the
// list. The event number moves on only after the closing callback.
void CEventBinaryThreadSingleJpeg::DeliverEvents(FileList& list) {
  if (list.empty() || IsRequiredStop()) return;
  AnnounceEvent();
  if (m_listener == nullptr) return;
  const CEventFileObject& q = *list.front();
  // A picture still being uploaded stays for a later pass.
  if (m_useProbe.IsInUse(PathOf(q.name))) return;
  // The stamp is made before the erase because q refers to the list's front element, and the
  // callback after the erase still needs the time.
  const KestraLib::CTimeStamp stamp = MakeStamp(q);
  HandOver(q, stamp);
  list.erase(list.begin());
  if (IsRequiredStop()) return;
  m_listener->OnAfterTakeEventInfo(m_eventNumber, stamp, stamp, stamp);
  ++m_eventNumber;
}

}  // namespace events
