// What puts a picture, or a placard, on a monitor view: the play items and the drawers that
// they put in front of themselves. Drawers report a failed frame by throwing the wide text
// kImageParseFailed; the owning item catches every throw and turns broken.
#pragma once

#include "model/CPlayRawData.h"
#include "platform/image.h"

#include <boost/shared_ptr.hpp>

class IExternalMonitor;
class QPainter;

inline constexpr wchar_t kImageParseFailed[] = L"画像解析に失敗";

class IPlayDrawer {
 public:
  virtual ~IPlayDrawer() = default;
  // Puts the picture for the play time into the back buffer, or leaves the back buffer
  // without a bitmap when a placard is to be shown. True when done for this time (picture
  // drawn or placard to show), false while the picture is still missing.
  virtual bool PrepareImage(platform::CImage* backBuffer, int seconds, int microseconds,
                            IExternalMonitor* monitor) = 0;
  // Paints the placard straight into the view (dc paints on the monitor's window); called
  // when the back buffer has no bitmap.
  virtual void DrawPlacard(QPainter* dc, int seconds, int microseconds, IExternalMonitor* monitor) = 0;
  // The raw bytes of the record file. holder, when not null, receives a share of the buffer
  // that keeps data valid; the outputs stay as they were when there are no bytes.
  virtual void GetRawData(void** data, int* size, boost::shared_ptr<const CPlayRawData>* holder) {
    (void)data;
    (void)size;
    (void)holder;
  }
  // Whether the content can be shown now.
  virtual bool IsReady() = 0;
  // Drops what is held for drawing (open record file, stream); the next picture opens again.
  virtual void ReleaseResources() {}
  // Whether the record file holds a decodable frame.
  virtual bool IsValid() { return true; }
};
