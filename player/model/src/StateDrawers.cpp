/*
 * Paints the monitor for states that have no picture to show. The downloading and parsing drawers
 * leave the back buffer alone and return false from PrepareImage; the broken and receive-error
 * drawers destroy its bitmap and paint a text loaded once at construction.
 */
#include "model/StateDrawers.h"

#include "model/PlacardPainter.h"
#include "base/CResourceText.h"

bool CPlayDrawerDownloading::PrepareImage(platform::CImage*, int, int, IExternalMonitor*) { return false; }

void CPlayDrawerDownloading::DrawPlacard(QPainter* dc, int, int, IExternalMonitor* monitor) {
  placard::PaintBlack(dc, monitor);
}

bool CPlayFileItemDrawerParsing::PrepareImage(platform::CImage*, int, int, IExternalMonitor*) { return false; }

void CPlayFileItemDrawerParsing::DrawPlacard(QPainter* dc, int, int, IExternalMonitor* monitor) {
  // With an empty text PaintMessage skips the lettering, so the result is plain black, as in the
  // downloading drawer.
  placard::PaintMessage(dc, monitor, std::wstring());
}

CPlayDrawerBroken::CPlayDrawerBroken() : m_message(CResourceText::GetInstance()->LoadText(kBrokenText)) {}

bool CPlayDrawerBroken::PrepareImage(platform::CImage* backBuffer, int, int, IExternalMonitor*) {
  placard::DestroyBitmap(backBuffer);
  return true;
}

void CPlayDrawerBroken::DrawPlacard(QPainter* dc, int, int, IExternalMonitor* monitor) {
  placard::PaintMessage(dc, monitor, m_message);
}

CPlayDrawerReceiveError::CPlayDrawerReceiveError()
    : m_message(CResourceText::GetInstance()->LoadText(kReceiveErrorText)) {}

bool CPlayDrawerReceiveError::PrepareImage(platform::CImage* backBuffer, int, int, IExternalMonitor*) {
  placard::DestroyBitmap(backBuffer);
  // The answer follows IsReady at each call, where the broken drawer returns true.
  return IsReady();
}

void CPlayDrawerReceiveError::DrawPlacard(QPainter* dc, int, int, IExternalMonitor* monitor) {
  placard::PaintMessage(dc, monitor, m_message);
}
