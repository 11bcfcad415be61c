#include "platform/audio/QtSink.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QEventLoop>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::audio {

namespace {

constexpr auto kDeviceWait = std::chrono::seconds(3);  // for the device to open or to close
constexpr int kDeviceBufferMs = 200;                    // the device's own buffer

AVSampleFormat SampleFormatOf(QAudioFormat::SampleFormat format) {
  switch (format) {
    case QAudioFormat::UInt8: return AV_SAMPLE_FMT_U8;
    case QAudioFormat::Int16: return AV_SAMPLE_FMT_S16;
    case QAudioFormat::Int32: return AV_SAMPLE_FMT_S32;
    case QAudioFormat::Float: return AV_SAMPLE_FMT_FLT;
    default: return AV_SAMPLE_FMT_NONE;
  }
}

}  // namespace

// What the device thread shares with the sink; the thread keeps it alive while it runs.
struct CQtSinkState {
  std::mutex lock;  // the fields below
  std::condition_variable changed;
  CSoundBuffer* buffer = nullptr;  // null once closed: nothing renders from it any more
  enum { kOpening, kOpen, kFailed, kEnded } phase = kOpening;
  int deviceRate = 0;
  std::atomic<bool> stop{false};
  std::atomic<int> underruns{0};

  void Enter(int next) {
    std::lock_guard<std::mutex> hold(lock);
    phase = decltype(phase)(next);
    changed.notify_all();
  }
};

namespace {

// Device threads that did not end within kDeviceWait (a sound server that stopped answering
// ends them only with its own time-out): kept here instead of holding the caller, joined once
// ended, and at process end left to the end of the process if still stuck after kDeviceWait.
class CLateThreads {
 public:
  static void Keep(std::thread thread, std::shared_ptr<CQtSinkState> state) {
    CLateThreads& late = Instance();
    std::lock_guard<std::mutex> hold(late.m_lock);
    late.JoinEnded();
    late.m_threads.push_back({std::move(thread), std::move(state)});
  }

 private:
  struct Late {
    std::thread thread;
    std::shared_ptr<CQtSinkState> state;
  };
  static bool Ended(CQtSinkState& state, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> hold(state.lock);
    return state.changed.wait_for(hold, wait, [&] { return state.phase == CQtSinkState::kEnded; });
  }
  static CLateThreads& Instance() {
    static CLateThreads late;
    return late;
  }
  void JoinEnded() {
    for (auto it = m_threads.begin(); it != m_threads.end();) {
      if (Ended(*it->state, std::chrono::milliseconds(0))) {
        it->thread.join();
        it = m_threads.erase(it);
      } else {
        ++it;
      }
    }
  }
  ~CLateThreads() {
    for (Late& late : m_threads) {
      if (Ended(*late.state, kDeviceWait))
        late.thread.join();
      else
        late.thread.detach();
    }
  }
  std::mutex m_lock;
  std::vector<Late> m_threads;
};

// The stream the device pulls: the buffer's samples at its frequency, converted to the device.
class CPullStream final : public QIODevice {
 public:
  CPullStream(CQtSinkState& state, const QAudioFormat& format)
      : m_state(state), m_format(format), m_sampleFormat(SampleFormatOf(format.sampleFormat())) {}
  ~CPullStream() override { swr_free(&m_swr); }

  bool Usable() const { return m_sampleFormat != AV_SAMPLE_FMT_NONE && m_format.channelCount() > 0; }
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override { return 1 << 20; }  // a sound card never runs dry

 protected:
  qint64 writeData(const char*, qint64) override { return -1; }

  qint64 readData(char* data, qint64 maxlen) override {
    const int frameBytes = m_format.bytesPerFrame();
    const int frames = int(maxlen / frameBytes);
    if (frames <= 0) return 0;
    std::unique_lock<std::mutex> hold(m_state.lock);
    CSoundBuffer* buffer = m_state.buffer;
    if (buffer == nullptr || !Prepare(buffer->GetFrequency())) {
      std::fill(data, data + qint64(frames) * frameBytes, char(0));
      return qint64(frames) * frameBytes;
    }
    // Feed the converter about as many samples as the device asks for at the buffer's rate;
    // what it cannot give out yet it keeps for the next call.
    int done = 0;
    while (done < frames) {
      const int wanted = frames - done;
      const int in = std::max<int>(1, int(std::int64_t(wanted) * m_inRate / m_format.sampleRate()));
      m_in.resize(std::size_t(in));
      buffer->Render(m_in.data(), m_in.size());
      const std::uint8_t* input = reinterpret_cast<const std::uint8_t*>(m_in.data());
      std::uint8_t* output = reinterpret_cast<std::uint8_t*>(data) + std::size_t(done) * frameBytes;
      const int made = swr_convert(m_swr, &output, wanted, &input, in);
      if (made < 0) break;
      done += made;
    }
    if (done < frames) std::fill(data + qint64(done) * frameBytes, data + qint64(frames) * frameBytes, char(0));
    return qint64(frames) * frameBytes;
  }

 private:
  // The converter from 16-bit mono at the buffer's frequency; made again when it changes.
  bool Prepare(std::uint32_t inRate) {
    if (m_swr != nullptr && inRate == m_inRate) return true;
    swr_free(&m_swr);
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO, out{};
    av_channel_layout_default(&out, m_format.channelCount());
    const int made = swr_alloc_set_opts2(&m_swr, &out, m_sampleFormat, m_format.sampleRate(), &mono, AV_SAMPLE_FMT_S16,
                                         int(inRate), 0, nullptr);
    av_channel_layout_uninit(&out);
    if (made < 0 || swr_init(m_swr) < 0) {
      swr_free(&m_swr);
      return false;
    }
    m_inRate = inRate;
    return true;
  }

  CQtSinkState& m_state;
  QAudioFormat m_format;
  AVSampleFormat m_sampleFormat;
  SwrContext* m_swr = nullptr;
  std::uint32_t m_inRate = 0;
  std::vector<std::int16_t> m_in;
};

// The device thread: opens the default output, runs its event loop until told to stop.
void RunDevice(const std::shared_ptr<CQtSinkState>& state) {
  QEventLoop loop;
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull()) {
    state->Enter(CQtSinkState::kFailed);
    return;
  }
  const QAudioFormat format = device.preferredFormat();
  CPullStream stream(*state, format);
  if (!format.isValid() || !stream.Usable() || !stream.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
    state->Enter(CQtSinkState::kFailed);
    return;
  }
  QAudioSink sink(device, format);
  sink.setBufferSize(format.bytesForDuration(kDeviceBufferMs * 1000));
  QObject::connect(&sink, &QAudioSink::stateChanged, [&sink, &state](QAudio::State now) {
    if (now == QAudio::IdleState && sink.error() == QAudio::UnderrunError) ++state->underruns;
  });
  sink.start(&stream);
  if (sink.error() != QAudio::NoError || sink.state() == QAudio::StoppedState) {
    state->Enter(CQtSinkState::kFailed);
    return;
  }
  {
    std::lock_guard<std::mutex> hold(state->lock);
    state->deviceRate = format.sampleRate();
  }
  state->Enter(CQtSinkState::kOpen);
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (state->stop) loop.quit();
  });
  watch.start(20);
  if (!state->stop) loop.exec();
  sink.stop();
}

}  // namespace

class CQtSink::Impl {
 public:
  ~Impl() { Finish(); }

  bool Open(CSoundBuffer& buffer) {
    Finish();
    m_state = std::make_shared<CQtSinkState>();
    m_state->buffer = &buffer;
    m_thread = std::thread([state = m_state] {
      RunDevice(state);
      state->Enter(CQtSinkState::kEnded);
    });
    std::unique_lock<std::mutex> hold(m_state->lock);
    m_state->changed.wait_for(hold, kDeviceWait, [&] { return m_state->phase != CQtSinkState::kOpening; });
    const bool open = m_state->phase == CQtSinkState::kOpen;
    hold.unlock();
    if (!open) Finish();
    return open;
  }

  // Stops rendering at once, then lets the device thread end (bounded).
  void Finish() {
    if (!m_state) return;
    std::unique_lock<std::mutex> hold(m_state->lock);
    m_state->buffer = nullptr;
    m_state->stop = true;
    const bool ended = m_state->changed.wait_for(hold, kDeviceWait, [&] { return m_state->phase == CQtSinkState::kEnded; });
    hold.unlock();
    if (ended)
      m_thread.join();
    else
      CLateThreads::Keep(std::move(m_thread), m_state);
    m_lastUnderruns = m_state->underruns;
    m_state.reset();
  }

  int DeviceRate() const {
    if (!m_state) return 0;
    std::lock_guard<std::mutex> hold(m_state->lock);
    return m_state->deviceRate;
  }
  int Underruns() const { return m_state ? m_state->underruns.load() : m_lastUnderruns; }

 private:
  std::shared_ptr<CQtSinkState> m_state;
  std::thread m_thread;
  int m_lastUnderruns = 0;
};

CQtSink::CQtSink() : m_impl(std::make_unique<Impl>()) {}

CQtSink::~CQtSink() = default;

bool CQtSink::Open(CSoundBuffer& buffer) { return m_impl->Open(buffer); }

void CQtSink::Close() { m_impl->Finish(); }

int CQtSink::DeviceRate() const { return m_impl->DeviceRate(); }

int CQtSink::Underruns() const { return m_impl->Underruns(); }

}  // namespace platform::audio
