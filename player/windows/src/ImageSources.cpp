/*
 * Image sources that supply no bitmap: GetImage destroys the one in the back buffer and still
 * returns 1, and Draw paints black or m_text directly.
 */
#include "windows/ImageSources.h"

#include "model/PlacardPainter.h"

BOOL32 CImageSourceNull::GetImage(platform::CImage* backBuffer) {
  placard::DestroyBitmap(backBuffer);
  return 1;
}

void CImageSourceNull::Draw(QPainter* painter) { placard::PaintBlack(painter, m_monitor); }

BOOL32 CImageSourceString::GetImage(platform::CImage* backBuffer) {
  placard::DestroyBitmap(backBuffer);
  return 1;
}

void CImageSourceString::Draw(QPainter* painter) { placard::PaintMessage(painter, m_monitor, m_text); }
