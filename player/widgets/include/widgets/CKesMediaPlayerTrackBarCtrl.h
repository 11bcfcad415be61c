// The control panel's time slider: the play range as a channel drawn from images, two span
// lists on it, and a blinking thumb at the play time. A click on the channel moves the play
// clock there at once; press and release are told to a listener so that the panel can pause
// while the user drags.
#pragma once

#include <QColor>
#include <QImage>
#include <QSlider>

#include <array>
#include <map>
#include <vector>

#include <boost/shared_ptr.hpp>

class CModelPlayerControlPanel;

class CKesMediaPlayerTrackBarCtrl : public QSlider {
 public:
  class IKesMediaPlayerTrackBarCtrlListener {
   public:
    virtual ~IKesMediaPlayerTrackBarCtrlListener() = default;
    virtual void OnBeginDrag() = 0;
    virtual void OnEndDrag() = 0;
  };

  // Loads the "TRACKBAR" images 200 to 206.
  explicit CKesMediaPlayerTrackBarCtrl(QWidget* parent = nullptr);
  ~CKesMediaPlayerTrackBarCtrl() override;

  void SetListener(IKesMediaPlayerTrackBarCtrlListener* listener) { m_listener = listener; }
  void SetModel(const boost::shared_ptr<CModelPlayerControlPanel>& model) { m_model = model; }
  // Milliseconds per position (100 at first).
  void SetUnit(unsigned milliseconds) { m_unit = milliseconds; }
  unsigned GetUnit() const { return m_unit; }
  // Start position -> end position; the first list is drawn as a line under the channel, the
  // second with its image over the channel.
  void SetSpans(const std::map<int, int>& spans);
  void SetSpans2(const std::map<int, int>& spans);
  void SetLineColor(const QColor& colour);
  void SetBackgroundColor(const QColor& colour);

  // The channel's rectangle (left, right and top are what the drawing and the click use).
  QRect ChannelRect() const;
  bool IsDragging() const { return m_dragging; }
  // For tests: the span rectangles of the last drawing, in drawing order, and the thumb image
  // id drawn last (0 when none).
  const std::vector<QRect>& DrawnSpans() const { return m_drawnSpans; }
  int LastThumbImage() const { return m_lastThumb; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int XOf(int position, const QRect& channel) const;
  int PositionAt(int x, const QRect& channel) const;

  std::array<QImage, 7> m_images;  // 200 to 206
  IKesMediaPlayerTrackBarCtrlListener* m_listener = nullptr;
  boost::shared_ptr<CModelPlayerControlPanel> m_model;
  bool m_dragging = false;
  bool m_blink = false;
  unsigned m_unit = 100;
  std::map<int, int> m_spans, m_spans2;
  QColor m_lineColor{168, 207, 208};
  QColor m_background{68, 68, 68};
  std::vector<QRect> m_drawnSpans;
  int m_lastThumb = 0;
};
