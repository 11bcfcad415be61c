// The strip of controls under the player's monitors: reverse play, play, pause, stop, the five
// speed buttons, the time track bar with the loaded spans, the print button and the four texts
// (range start, range end, date and time, play status). It shows and changes the control-panel
// model and tells its listener only of the print button.
//
// UI thread only, except the model's notifications of status, range, span lists and busy flag:
// those only post WM_APP+0x6D to +0x71 to the panel, so they may come from any thread. The speed
// notification touches the buttons at once (only the panel's own commands change the speed).
#pragma once

#include "clock/ModelPlayerControlPanel.h"
#include "clock/PlayTime.h"
#include "platform/ui/PostedMessages.h"
#include "widgets/CKesMediaPlayerTrackBarCtrl.h"

#include <QFont>
#include <QWidget>

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

class CGdiplusBtn;
class CGdiplusBtnToggle;
class CToggleGroup;
class QLabel;

class CViewPlayerControlPanel final : public QWidget,
                                      public CModelPlayerControlPanel::IModelPlayerControlPanelListener,
                                      public CKesMediaPlayerTrackBarCtrl::IKesMediaPlayerTrackBarCtrlListener {
 public:
  class IViewPlayerControlPanelListener {
   public:
    virtual void OnPrint() = 0;

   protected:
    ~IViewPlayerControlPanelListener() = default;
  };

  // Control ids of the panel.
  enum : int {
    kSpeedHalf = 17000,
    kSpeed1 = 17001,
    kSpeed2 = 17002,
    kSpeed5 = 17003,
    kReversePlay = 17004,
    kPlay = 17005,
    kStop = 17006,
    kReversePause = 17011,
    kPause = 17012,
    kTrackBar = 17013,
    kDateTimeText = 17014,
    kRangeStartText = 17015,
    kRangeEndText = 17016,
    kPrint = 17019,
    kStatusText = 17020,
    kSpeed20 = 17021,
  };
  // The panel's messages.
  static constexpr unsigned kRangeChanged = platform::ui::WM_APP + 0x6D;
  static constexpr unsigned kSpansChanged = platform::ui::WM_APP + 0x6E;
  static constexpr unsigned kUpdateStatusText = platform::ui::WM_APP + 0x6F;
  static constexpr unsigned kSpans2Changed = platform::ui::WM_APP + 0x70;
  static constexpr unsigned kStatusChanged = platform::ui::WM_APP + 0x71;
  static constexpr int kDefaultTrackBarLeft = 227;
  static constexpr int kMinimumDateTimeWidth = 100;

  // Builds the controls (the dialog's initialisation).
  explicit CViewPlayerControlPanel(QWidget* parent = nullptr);
  ~CViewPlayerControlPanel() override;

  void SetModel(boost::shared_ptr<CModelPlayerControlPanel> model);
  void SetListener(IViewPlayerControlPanelListener* listener) { m_listener = listener; }
  void EnableControls(bool enable);
  // The refresh of one tick: rewrites the date-time text when the clock second changed, moves
  // the thumb when its step changed and updates the status text.
  void RequestRefresh();

  // Model notifications.
  void OnSpeedChanged() override;
  void OnStatusChanged() override;
  void OnRangeChanged() override;
  void OnDownloadedRangesChanged() override;
  void OnDownloadedRanges2Changed() override;
  void OnBusyChanged() override;
  // Track-bar notifications: play pauses while the thumb is held.
  void OnBeginDrag() override;
  void OnEndDrag() override;

  // Milliseconds per track-bar step for a range of that many seconds: 100, 1000 or 5000.
  static unsigned TickUnit(std::int64_t seconds);
  // The number of steps of a range at the unit.
  static std::int64_t StepCount(std::int64_t seconds, unsigned unit);
  // The play time of a thumb position (offset from the range start) and back.
  static PlayTimeValue SeekOffset(int position, unsigned unit);
  static std::int64_t ThumbPosition(std::int64_t offsetSeconds, int microseconds, unsigned unit);
  // The status text: text as it stands, or, for the play text at another clock speed, the play
  // form (UI text 105284) with it and the speed; a play form that does not fit is shown as it
  // stands.
  static std::wstring StatusText(const std::wstring& text, const std::optional<std::wstring>& playForm,
                                 double clockSpeed);

  // For the player and the tests.
  QWidget* Control(int id) const;
  CKesMediaPlayerTrackBarCtrl* TrackBar() const { return m_trackBar; }
  QLabel* Text(int id) const;
  unsigned GetTickUnit() const { return m_tickUnit; }
  const std::map<int, int>& Spans() const { return m_spans; }
  const std::map<int, int>& Spans2() const { return m_spans2; }
  bool IsEnabled() const { return m_enabled != 0; }
  platform::ui::CWindowHandle Handle() const { return m_messages->Handle(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void OnMessage(const platform::ui::Message& message);
  void OnCommand(int id);
  void HandleStatusChanged();
  void HandleRangeChanged();
  void HandleSpansChanged();
  void HandleSpans2Changed();
  void HandleStatusText();
  void UpdatePrintButton();
  void Layout();
  // Pixels the longest date-time text takes in the text font.
  int DateTimeTextWidth() const;
  void Seek(int position);
  void SetThumb(int position);
  int ToStep(std::int64_t t, std::int64_t start) const;
  int StepMax() const;

  IViewPlayerControlPanelListener* m_listener = nullptr;
  CKesMediaPlayerTrackBarCtrl* m_trackBar = nullptr;
  CGdiplusBtn* m_reversePlay = nullptr;
  CGdiplusBtn* m_play = nullptr;
  CGdiplusBtn* m_reversePause = nullptr;
  CGdiplusBtn* m_pause = nullptr;
  CGdiplusBtn* m_stop = nullptr;
  CGdiplusBtn* m_print = nullptr;
  CGdiplusBtnToggle* m_speedHalf = nullptr;
  CGdiplusBtnToggle* m_speed1 = nullptr;
  CGdiplusBtnToggle* m_speed2 = nullptr;
  CGdiplusBtnToggle* m_speed5 = nullptr;
  CGdiplusBtnToggle* m_speed20 = nullptr;
  std::unique_ptr<CToggleGroup> m_speedGroup;
  QLabel* m_dateTimeText = nullptr;
  QLabel* m_statusText = nullptr;
  QLabel* m_rangeStartText = nullptr;
  QLabel* m_rangeEndText = nullptr;
  QFont m_textFont;
  std::wstring m_lastStatusText;
  int m_layoutReady = 0;
  int m_trackBarLeft = kDefaultTrackBarLeft;
  boost::shared_ptr<CModelPlayerControlPanel> m_model;
  std::int64_t m_lastSecondShown = -1;
  int m_statusBeforeDrag = 0;
  int m_enabled = 0;
  unsigned m_tickUnit = 100;
  std::wstring m_datePicture = L"yyyy'.'MM'.'dd";
  std::map<int, int> m_spans, m_spans2;
  bool m_movingThumb = false;  // the panel itself moves the thumb: no seek
  std::unique_ptr<platform::ui::CPostedMessages> m_messages;
};
