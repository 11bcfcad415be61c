// The recorded-audio output on a real sound server: a PulseAudio of the test's own with a null
// sink (its own runtime folder and socket, ended by the test), the audio player on the Qt sink
// with the clock running in real time, the sink's monitor recorded by parec and the tone
// measured by sox. A 440 Hz recording plays at 440 Hz at speed 1 and at 880 Hz at speed 2,
// and a minute of play has no gap.
#include "CAudioPlayer.h"
#include "testprograms/ChildProcess.h"
#include "testprograms/Programs.h"
#include "CPlayAudioDSound.h"
#include "platform/audio/QtSink.h"
#include "tests/SpeakerTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/make_shared.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using speaker::Microseconds;
using speaker::TimeOf;

constexpr std::int64_t kBegin = 1767225600LL * 1000000;
constexpr int kRecordRate = 16000;  // parec's rate for the measurements

// Waits for the child to end within the time after the signal, then kills it.
void EndChild(pid_t pid, int signal, std::chrono::milliseconds limit) {
  if (pid <= 0) return;
  kill(pid, signal);
  const auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < until) {
    if (waitpid(pid, &status, WNOHANG) == pid) return;
    std::this_thread::sleep_for(20ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
}

// A child that dies with the test process; stdout to the file when one is given.
pid_t Spawn(const std::vector<std::string>& args, const fs::path& out, const std::map<std::string, std::string>& env) {
  testprograms::ChildSpec spec(testprograms::RequireProgram(args.front()), args);
  for (const auto& [name, value] : env) spec.environment.push_back(name + "=" + value);
  if (!out.empty())
    spec.descriptors.push_back(testprograms::ChildSpec::Open(out.string(), O_WRONLY | O_CREAT | O_TRUNC, 1));
  return testprograms::StartChild(spec);
}

// PulseAudio with one null sink, "kestra_null", on a socket in a folder of the test's own.
class CNullSinkServer {
 public:
  explicit CNullSinkServer(const fs::path& folder) : m_folder(folder) {
    fs::remove_all(folder);
    fs::create_directories(folder / "run");
    fs::permissions(folder / "run", fs::perms::owner_all, fs::perm_options::replace);
    m_server = "unix:" + (folder / "run" / "native").string();
    const std::map<std::string, std::string> env{{"HOME", folder.string()},
                                                 {"XDG_CONFIG_HOME", (folder / "config").string()},
                                                 {"XDG_RUNTIME_DIR", (folder / "run").string()},
                                                 {"PULSE_RUNTIME_PATH", (folder / "run").string()},
                                                 {"PULSE_STATE_PATH", (folder / "state").string()}};
    m_pid = Spawn({"pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--use-pid-file=no", "--realtime=no",
                   "--high-priority=no", "--log-target=stderr", "--log-level=error",
                   "-L", "module-native-protocol-unix socket=" + (folder / "run" / "native").string() + " auth-anonymous=1",
                   "-L", "module-null-sink sink_name=kestra_null rate=48000 channels=2"},
                  {}, env);
    // Up when pactl reaches it (bounded).
    for (int i = 0; i < 100 && !m_up; ++i) {
      std::this_thread::sleep_for(100ms);
      m_up = std::system(("pactl -s " + m_server + " info >/dev/null 2>&1").c_str()) == 0;
    }
  }
  ~CNullSinkServer() { EndChild(m_pid, SIGTERM, 5000ms); }

  bool Up() const { return m_up; }
  const std::string& Server() const { return m_server; }

  // Records the null sink's monitor for the duration: 16-bit mono at kRecordRate.
  std::vector<std::int16_t> Record(std::chrono::milliseconds duration, const std::string& name) {
    const fs::path file = m_folder / (name + ".raw");
    const pid_t pid = Spawn({"parec", "-s", m_server, "-d", "kestra_null.monitor", "--raw", "--format=s16le",
                             "--channels=1", "--rate=" + std::to_string(kRecordRate), "--latency-msec=50"},
                            file, {});
    std::this_thread::sleep_for(duration);
    EndChild(pid, SIGTERM, 5000ms);
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
  }

  // The strongest frequency of the samples by sox's stat -freq (summed over its windows).
  double PeakFrequency(const std::vector<std::int16_t>& samples, const std::string& name) {
    const fs::path file = m_folder / (name + "-measured.raw");
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
    const std::string command = "sox -t raw -r " + std::to_string(kRecordRate) + " -e signed -b 16 -c 1 '" +
                                file.string() + "' -n stat -freq 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return 0;
    std::map<double, double> power;
    char line[256];
    while (std::fgets(line, sizeof line, pipe)) {
      double hz = 0, amplitude = 0;
      char rest = 0;
      if (std::sscanf(line, "%lf %lf %c", &hz, &amplitude, &rest) == 2) power[hz] += amplitude;
    }
    pclose(pipe);
    double best = 0, peak = 0;
    for (const auto& [hz, sum] : power)
      if (sum > best) best = sum, peak = hz;
    return peak;
  }

 private:
  fs::path m_folder;
  std::string m_server;
  pid_t m_pid = -1;
  bool m_up = false;
};

// The longest run of samples near silence: the device running dry, or the player muting.
std::size_t LongestQuiet(const std::vector<std::int16_t>& samples) {
  std::size_t longest = 0, run = 0;
  for (std::int16_t s : samples) {
    run = std::abs(int(s)) < 500 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// The player's side: a clock running in real time at the speed from a point, and the tone.
class CRealTimeListener final : public IPlayAudioListener {
 public:
  BOOL32 GetPlayData(timeval32 time, boost::shared_ptr<IPlayObject>& out) override {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_tone->Contains(time)) return 0;
    out = m_tone;
    return 1;
  }
  BOOL32 GetCurrentTime(timeval32* out) override {
    std::lock_guard<std::mutex> hold(m_lock);
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - m_since);
    *out = TimeOf(m_from + std::int64_t(double(elapsed.count()) * m_speed));
    return 1;
  }
  // The clock runs on from where it stands at the new speed.
  void SetSpeed(double speed) {
    timeval32 now{};
    GetCurrentTime(&now);
    std::lock_guard<std::mutex> hold(m_lock);
    m_from = Microseconds(now);
    m_since = std::chrono::steady_clock::now();
    m_speed = speed;
  }

 private:
  std::mutex m_lock;
  // Two minutes of a 440 Hz tone.
  boost::shared_ptr<speakertest::CBytesPiece> m_tone =
      boost::make_shared<speakertest::CBytesPiece>(kBegin, kBegin + 120000000, speakertest::Tone(440, 120));
  std::int64_t m_from = kBegin;
  std::chrono::steady_clock::time_point m_since = std::chrono::steady_clock::now();
  double m_speed = 1;
};

class SoundDevice : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"pulseaudio", "pactl", "parec", "sox"}) testprograms::RequireProgram(program);
    m_server = std::make_unique<CNullSinkServer>(fs::path(std::getenv("HOME")) / "pulse");
    ASSERT_TRUE(m_server->Up()) << "the test's PulseAudio did not start";
    // Before Qt Multimedia first connects: the test's server, never the developer's.
    setenv("PULSE_SERVER", m_server->Server().c_str(), 1);
    m_device = std::make_unique<speakertest::CDeviceProbe<platform::audio::CQtSink>>();
  }
  void TearDown() override { m_device.reset(); }

  platform::audio::CQtSink* Sink() { return m_device->Current(); }

  std::unique_ptr<CNullSinkServer> m_server;
  std::unique_ptr<speakertest::CDeviceProbe<platform::audio::CQtSink>> m_device;
};

TEST_F(SoundDevice, AToneKeepsItsPitchAtSpeedOneDoublesItAtTwoAndNeverRunsDry) {
  CRealTimeListener listener;
  {
    CAudioPlayer player(&listener, nullptr);
    ASSERT_TRUE(player.HasOutput());
    EXPECT_EQ(Sink()->DeviceRate(), 48000);  // the device's own rate: the output converts to it
    player.SetSpeed(1.0);
    player.Start();
    std::this_thread::sleep_for(1s);  // the first fill's resync
    const std::vector<std::int16_t> minute = m_server->Record(60s, "speed1");
    EXPECT_EQ(Sink()->Underruns(), 0);
    player.Stop();
    ASSERT_GT(minute.size(), std::size_t(55 * kRecordRate)) << "parec recorded too little";
    const double slow = m_server->PeakFrequency(minute, "speed1");
    RecordProperty("speed1_hz", std::to_string(slow));
    RecordProperty("speed1_longest_quiet", int(LongestQuiet(minute)));
    EXPECT_NEAR(slow, 440.0, 5.0);
    EXPECT_LT(LongestQuiet(minute), std::size_t(kRecordRate / 100)) << "a gap of silence in the minute";
  }
  // A speed change makes a new audio player, as the speaker does.
  listener.SetSpeed(2.0);
  CAudioPlayer player(&listener, nullptr);
  ASSERT_TRUE(player.HasOutput());
  player.SetSpeed(2.0);
  player.Start();
  std::this_thread::sleep_for(1s);
  const std::vector<std::int16_t> fast = m_server->Record(8s, "speed2");
  player.Stop();
  ASSERT_GT(fast.size(), std::size_t(6 * kRecordRate));
  const double doubled = m_server->PeakFrequency(fast, "speed2");
  RecordProperty("speed2_hz", std::to_string(doubled));
  EXPECT_NEAR(doubled, 880.0, 8.0);
  EXPECT_LT(LongestQuiet(fast), std::size_t(kRecordRate / 100));
}

}  // namespace
