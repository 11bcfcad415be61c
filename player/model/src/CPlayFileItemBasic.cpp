#include "model/CPlayFileItemBasic.h"

#include "clock/DownloadedRanges.h"
#include "model/CPlayFileItemDrawBasic.h"
#include "model/CPlayFileMpeg4Parser.h"
#include "model/IPlayFileDownload.h"
#include "model/StateDrawers.h"

#include <boost/smart_ptr/shared_ptr.hpp>

CPlayFileItemBasic::CPlayFileItemBasic(CDownloadedRanges* ranges, int camera, std::int64_t begin, std::int64_t end,
                                       std::wstring path, CPlayFileMpeg4Parser* parser,
                                       IPlayFileDownload* downloader)
    : CPlayRecordFileItem(ranges, camera, begin, end, std::move(path)), m_parser(parser), m_downloader(downloader) {
  SetState(kDownloading);
}

CPlayFileItemBasic::~CPlayFileItemBasic() {
  try {
    // A worker still busy with the item may set its state (and report its span) until these
    // return, so the span is taken away only afterwards.
    if (m_downloader != nullptr) m_downloader->Cancel(this);
    if (m_parser != nullptr) m_parser->RemoveItem(this);
  } catch (...) {
  }
  Retire();
}

void CPlayFileItemBasic::GetRawData(void** data, int* size, boost::shared_ptr<const CPlayRawData>* holder) {
  CItemLock hold(*this);
  try {
    if (const boost::shared_ptr<IPlayDrawer> drawer = GetDrawer()) drawer->GetRawData(data, size, holder);
  } catch (...) {
  }
}

void CPlayFileItemBasic::SetFirstState(int state) {
  CItemLock hold(*this);
  if (m_state == kDownloading) SetState(state);
}

void CPlayFileItemBasic::SetState(int state) {
  if (state == m_state) return;
  CItemLock hold(*this);
  switch (state) {
    case kDownloading:
      SetDrawer(boost::shared_ptr<IPlayDrawer>(new CPlayDrawerDownloading));
      if (m_downloader != nullptr) m_downloader->Request(this);
      break;
    case kDownloaded: {
      // The check: parsing while the file is opened and converted, then ready or broken. The
      // nested transition reports the span; state 1 itself never stays.
      SetState(kParsing);
      boost::shared_ptr<CPlayFileItemDrawBasic> frames(new CPlayFileItemDrawBasic(m_path, m_begin, m_end));
      if (frames->IsValid()) {
        SetDrawer(frames);
        SetState(kReady);
      } else {
        SetState(kBroken);
      }
      return;
    }
    case kParsing:
      SetDrawer(boost::shared_ptr<IPlayDrawer>(new CPlayFileItemDrawerParsing));
      // A parser that is not running turns the item broken from within.
      if (m_parser != nullptr) m_parser->AddFile(this);
      if (m_state == kReady && m_ranges != nullptr) m_ranges->RemoveRange(m_camera, m_begin, m_end);
      break;
    case kReady:
      break;  // the drawer is the frame drawer already, or whatever drawer the item had
    case kBroken:
      SetDrawer(boost::shared_ptr<IPlayDrawer>(new CPlayDrawerBroken));
      break;
    case kReceiveError:
      SetDrawer(boost::shared_ptr<IPlayDrawer>(new CPlayDrawerReceiveError));
      break;
    default:
      return;
  }
  EnterState(state);
}
