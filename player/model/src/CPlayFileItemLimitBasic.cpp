/*
 * Shows a no-data message for a single moment: begin and end are the same time. No frame is
 * prepared, so PrepareImage drops the back buffer's bitmap and DrawPlacard paints the text.
 */
#include "model/CPlayFileItemLimitBasic.h"

#include "clock/DownloadedRanges.h"
#include "model/PlacardItems.h"
#include "model/PlacardPainter.h"
#include "base/CResourceText.h"

CPlayFileItemLimitBasic::CPlayFileItemLimitBasic(CDownloadedRanges* ranges, int camera, std::int64_t time,
                                                 unsigned char after)
    : CPlayFileItemSpanPlacard(ranges, camera, time, time),
      m_after(after),
      m_text(CResourceText::GetInstance()->LoadText(kNoDataText)) {
  // Ranges are optional; without them no mark is set.
  if (m_ranges != nullptr) m_ranges->SetCameraMark(m_camera, time, after);
}

bool CPlayFileItemLimitBasic::PrepareImage(platform::CImage* backBuffer, int, int, IExternalMonitor*) {
  placard::DestroyBitmap(backBuffer);
  return IsReady();
}

void CPlayFileItemLimitBasic::DrawPlacard(QPainter* dc, int, int, IExternalMonitor* monitor) {
  placard::PaintMessage(dc, monitor, m_text);
}
