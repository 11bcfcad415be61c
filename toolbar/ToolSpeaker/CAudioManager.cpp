/*
 * Plays one camera's sound in step with a play extension. While active, each notice of a changed
 * speed or status replaces the audio player with a new one, which then takes over the extension's
 * current speed and status. The player calls back for audio data and the clock on its fill thread,
 * so it must be gone before the object that answers those calls.
 */
#include "CAudioManager.h"

#include "audio/CAudioPlayer.h"

class CAudioManager::Impl final : public IPlayAudioListener, public IPlayExtension::IPlayExtensionListener {
 public:
  Impl(IPlayExtension* extension, int camera, QWidget* window)
      : m_extension(extension), m_camera(camera), m_window(window) {}

  void SetActive(bool on) {
    m_active = on;
    // Dropping the old player first means that two never exist at once; assigning the new one
    // directly would build it while the old one still lived.
    m_player.reset();
    if (!on) return;
    m_player = std::make_unique<CAudioPlayer>(this, m_window);
    Sync();
  }

  // Needs a player, so both callers make one just before. Status 1 starts it, 3 pauses it, and 0,
  // 2 and 4 stop it. If the speed or status cannot be read, or the status is out of range, the
  // player gets no such command.
  void Sync() {
    double speed = 0;
    if (!m_extension->GetPlaySpeed(&speed)) return;
    m_player->SetSpeed(speed);
    int status = -1;
    if (!m_extension->GetPlayStatus(&status) || status < 0 || status > 4) return;
    if (status == 1)
      m_player->Start();
    else if (status == 3)
      m_player->Pause();
    else
      m_player->Stop();
  }

  void Restart() {
    if (!m_active) return;
    m_player.reset();
    m_player = std::make_unique<CAudioPlayer>(this, m_window);
    Sync();
  }

  void OnSpeedChanged(IPlayExtension*) override { Restart(); }
  void OnStatusChanged(IPlayExtension*) override { Restart(); }

  // On the fill thread: the player serves both from any thread.
  BOOL32 GetPlayData(timeval32 time, boost::shared_ptr<IPlayObject>& out) override {
    return m_extension->GetPlayData(m_camera, time, out);
  }
  BOOL32 GetCurrentTime(timeval32* out) override { return m_extension->GetCurrentTime(out); }

  bool IsActive() const { return m_active; }
  CAudioPlayer* Player() const { return m_player.get(); }
  IPlayExtension* Extension() const { return m_extension; }
  void DropPlayer() { m_player.reset(); }

 private:
  IPlayExtension* m_extension;
  int m_camera;
  QWidget* m_window;
  std::unique_ptr<CAudioPlayer> m_player;
  bool m_active = false;
};

CAudioManager::CAudioManager(IPlayExtension* extension, int camera, QWidget* window)
    : m_impl(std::make_unique<Impl>(extension, camera, window)) {
  extension->AddListener(m_impl.get());
}

CAudioManager::~CAudioManager() {
  // The player goes first because its fill thread uses m_impl. The extension is still called after
  // that, so it must outlive this object.
  m_impl->DropPlayer();
  m_impl->Extension()->RemoveListener(m_impl.get());
}

void CAudioManager::SetActive(bool on) { m_impl->SetActive(on); }

bool CAudioManager::IsActive() const { return m_impl->IsActive(); }

bool CAudioManager::IsSounding() const { return m_impl->Player() != nullptr && m_impl->Player()->HasOutput(); }
