// The image source of recorded play: at each repaint of a monitor view it takes the clock
// time, the camera store's item at that time, lets the item fill the back buffer or paint its
// placard and tells the ready collector whether the picture was there. The item's lock is held
// from BeginFrame to EndFrame; an item stays referenced until the next repaint, and its
// drawing resources are released only when another item is shown. UI thread only.
#pragma once

#include "ToolbarAbi/MonitorInterfaces.h"

#include <boost/shared_ptr.hpp>

class CMonitorReadyCollector;
class CPlayMonitorFileStoreCamera;
class CPlayTime;
class IPlayFileItem;

class CPlayImageSource final : public IMonitorImageSourceBase {
 public:
  CPlayImageSource();
  ~CPlayImageSource() override;
  CPlayImageSource(const CPlayImageSource&) = delete;
  CPlayImageSource& operator=(const CPlayImageSource&) = delete;

  // Called once, before the source is handed to a view.
  bool Bind(CPlayTime* clock, int camera, boost::shared_ptr<CPlayMonitorFileStoreCamera> store,
            CMonitorReadyCollector* collector);

  BOOL32 GetImage(platform::CImage* backBuffer) override;
  void Draw(QPainter* painter) override;
  // A calendar failure of the store shows the null item for this repaint: nothing leaves the
  // view's paint handler.
  void BeginFrame() override;
  void EndFrame() override;

 private:
  CPlayTime* m_clock = nullptr;
  int m_camera = 0;
  boost::shared_ptr<CPlayMonitorFileStoreCamera> m_store;
  CMonitorReadyCollector* m_collector = nullptr;
  int m_frameSeconds = 0;
  int m_frameMicroseconds = 0;
  boost::shared_ptr<IPlayFileItem> m_current;
  boost::shared_ptr<IPlayFileItem> m_previous;
  boost::shared_ptr<IPlayFileItem> m_null;  // stands in when the store fails
};
