/*
 * Shows a text on the monitor in place of a picture. PrepareImage destroys the bitmap left in the
 * back buffer, so no old frame remains, and returns a result that differs by item; DrawPlacard
 * then hands the item's text to placard::PaintMessage.
 */
#include "model/PlacardItems.h"

#include "clock/DownloadedRanges.h"
#include "model/PlacardPainter.h"
#include "base/CResourceText.h"

CPlayFileItemNoData::CPlayFileItemNoData(CDownloadedRanges* ranges, int camera, std::int64_t begin,
                                         std::int64_t end)
    : CPlayFileItemSpanPlacard(ranges, camera, begin, end),
      m_text(CResourceText::GetInstance()->LoadText(kNoDataText)) {
  // The span stays entered for the life of the item. The destructor removes it by the same camera,
  // begin and end, so these must not change, and m_ranges must outlive the item unless it is null.
  if (m_ranges != nullptr) m_ranges->AddRange(m_camera, m_begin, m_end);
}

CPlayFileItemNoData::~CPlayFileItemNoData() {
  if (m_ranges != nullptr) m_ranges->RemoveRange(m_camera, m_begin, m_end);
}

bool CPlayFileItemNoData::PrepareImage(platform::CImage* backBuffer, int, int, IExternalMonitor*) {
  placard::DestroyBitmap(backBuffer);
  return IsReady();
}

void CPlayFileItemNoData::DrawPlacard(QPainter* dc, int, int, IExternalMonitor* monitor) {
  placard::PaintMessage(dc, monitor, m_text);
}

bool CPlayFileItemLimit::PrepareImage(platform::CImage* backBuffer, int, int, IExternalMonitor*) {
  placard::DestroyBitmap(backBuffer);
  return true;
}

void CPlayFileItemLimit::DrawPlacard(QPainter* dc, int, int, IExternalMonitor* monitor) {
  // The text is loaded at each paint, not kept in a member as the no-data item does.
  placard::PaintMessage(dc, monitor, CResourceText::GetInstance()->LoadText(kNoDataText));
}

bool CPlayFileItemNull::PrepareImage(platform::CImage* backBuffer, int, int, IExternalMonitor*) {
  placard::DestroyBitmap(backBuffer);
  return false;
}

void CPlayFileItemNull::DrawPlacard(QPainter* dc, int, int, IExternalMonitor* monitor) {
  placard::PaintMessage(dc, monitor, m_path);
}

CPlayFileItemNetworkError::CPlayFileItemNetworkError(CDownloadedRanges* ranges)
    : CPlayFileItemPlacard(ranges, 0, 0, 0), m_text(CResourceText::GetInstance()->LoadText(kNetworkErrorText)) {}

bool CPlayFileItemNetworkError::PrepareImage(platform::CImage* backBuffer, int, int, IExternalMonitor*) {
  placard::DestroyBitmap(backBuffer);
  return true;
}

void CPlayFileItemNetworkError::DrawPlacard(QPainter* dc, int, int, IExternalMonitor* monitor) {
  placard::PaintMessage(dc, monitor, m_text);
}
