/*
 * Paints an empty message and reports no ready image, after the back buffer's bitmap has been
 * destroyed.
 */
#include "model/CPlayFileItemLimitEvent.h"

#include "model/PlacardPainter.h"

bool CPlayFileItemLimitEvent::PrepareImage(platform::CImage* backBuffer, int, int, IExternalMonitor*) {
  placard::DestroyBitmap(backBuffer);
  return false;
}

void CPlayFileItemLimitEvent::DrawPlacard(QPainter* dc, int, int, IExternalMonitor* monitor) {
  placard::PaintMessage(dc, monitor, std::wstring());
}
