/*
 * Builds an item for a span of a record file and pairs each state with the drawer that shows it.
 * The constructor asks for the ready state at once, so unusable frames show up there.
 */
#include "model/CPlayFileItemEvent.h"

#include "model/CPlayFileItemDrawEvent.h"
#include "model/StateDrawers.h"

#include <boost/smart_ptr/shared_ptr.hpp>

CPlayFileItemEvent::CPlayFileItemEvent(CDownloadedRanges* ranges, int camera, std::int64_t begin, std::int64_t end,
                                       std::wstring path)
    : CPlayRecordFileItem(ranges, camera, begin, end, std::move(path)) {
  SetState(kReady);
}

CPlayFileItemEvent::~CPlayFileItemEvent() { Retire(); }

void CPlayFileItemEvent::SetState(int state) {
  if (state == m_state) return;
  CItemLock hold(*this);
  switch (state) {
    case kReady: {
      boost::shared_ptr<IPlayDrawer> frames(new CPlayFileItemDrawEvent(m_path, m_begin, m_end));
      if (frames->IsValid()) {
        SetDrawer(std::move(frames));
      } else {
        // Frames that aren't valid turn the request into kBroken, so EnterState below receives the
        // state that matches the drawer.
        SetDrawer(boost::shared_ptr<IPlayDrawer>(new CPlayDrawerBroken));
        state = kBroken;
      }
      break;
    }
    case kBroken:
      SetDrawer(boost::shared_ptr<IPlayDrawer>(new CPlayDrawerBroken));
      break;
    case kReceiveError:
      SetDrawer(boost::shared_ptr<IPlayDrawer>(new CPlayDrawerReceiveError));
      break;
    default:
      break;  // no drawer change
  }
  EnterState(state);
}
