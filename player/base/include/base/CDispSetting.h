// The player's cache of the display settings of the per-user environment file: menu bar and
// camera tool bar hidden, image fit, halftone stretching and automatic play speed. Created on
// first use; windows that depend on the settings listen for changes when they are read again.
#pragma once

#include <memory>

#include "platform/export.h"

class CDispSetting {
 public:
  // Called on the reloading thread; a listener reads the new values from the instance.
  class KESTRA_VISIBLE IDispSettingNotifyListener {
   public:
    virtual ~IDispSettingNotifyListener();
    virtual void OnMenuBarFullScreenChanged() = 0;
    virtual void OnMenuBarNormalChanged() = 0;
    virtual void OnCameraToolbarChanged() = 0;
    virtual void OnImageFitChanged() = 0;
    virtual void OnHalftoneChanged() = 0;
    virtual void OnAutoSpeedChanged() = 0;
    // After every reload, whether or not anything changed.
    virtual void OnSettingsChanged();
  };

  // The instance, made and loaded on the first call; never null, never throws.
  static CDispSetting* GetInstance();

  // Reads the six settings once. A per-user file that cannot be opened keeps the defaults
  // (tool bar shown, menu bar hidden in the full-screen view only, image fitted, no halftone,
  // no automatic speed). Answers true.
  bool Load();
  // Reads the settings again and tells every listener, in set order, of each that changed
  // (camera tool bar, full-screen menu bar, normal menu bar, image fit, halftone, speed), then
  // calls OnSettingsChanged of every listener.
  void Reload();

  // A listener is held once and not owned; removing an absent one does nothing. A listener
  // removed during a reload is not called afterwards.
  void AddListener(IDispSettingNotifyListener* listener);
  void RemoveListener(IDispSettingNotifyListener* listener);

  bool IsMenuBarHiddenNormal() const;
  bool IsMenuBarHiddenFullScreen() const;
  bool IsCameraToolbarHidden() const;
  bool IsImageFit() const;
  bool IsHalftone() const;
  bool IsAutoSpeed() const;

  ~CDispSetting();
  CDispSetting(const CDispSetting&) = delete;
  CDispSetting& operator=(const CDispSetting&) = delete;

 private:
  CDispSetting();
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// The sizing flag the monitor frames hand to their views: false, whatever the settings.
bool ReturnFalse(const CDispSetting* setting);
