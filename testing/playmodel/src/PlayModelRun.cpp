// play_model_run FOLDER CAMERA "YYYY-MM-DD HH:MM:SS" [options]
//   --ticks N        ticks to run (default 20)
//   --tick-ms M      pause per tick (default 500)
//   --step S         play seconds per tick, negative for reverse play (default 60)
//   --jump-at K      at tick K jump the selected time and the clock by --jump-hours (default 2)
//   --registry FILE  the COM class registry to register the record store and the trigger-event
//                    reader in (default: one of the program's own beneath the private work base)
// Prints per tick the item at the clock time and every item of the camera's store:
//   tick 3 at 2024-01-10 10:03:00 item file [2024-01-10 10:00:00 2024-01-10 10:05:00) state 3
//     file [2024-01-10 10:00:00 2024-01-10 10:05:00) state 3
#include "platform/com.h"
#include "platform/work_folder.h"
#include "playmodel/PlayModelRun.h"
#include "base/DateTimeText.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: play_model_run FOLDER CAMERA \"YYYY-MM-DD HH:MM:SS\" [--ticks N] [--tick-ms M] [--step S]\n"
               "       [--jump-at K] [--jump-hours H] [--registry FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  const std::string folder = argv[1];
  const int camera = std::atoi(argv[2]);
  std::int64_t start = 0;
  const std::string startText = argv[3];
  if (!ParseDateTimeText(std::wstring(startText.begin(), startText.end()), start)) return Usage();
  int ticks = 20, tickMs = 500, step = 60, jumpAt = -1, jumpHours = 2;
  std::string registry;
  for (int i = 4; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (name == "--ticks") ticks = value;
    else if (name == "--tick-ms") tickMs = value;
    else if (name == "--step") step = value;
    else if (name == "--jump-at") jumpAt = value;
    else if (name == "--jump-hours") jumpHours = value;
    else if (name == "--registry") registry = argv[i + 1];
    else return Usage();
  }
  if (registry.empty()) {
    const std::filesystem::path base = platform::PrivateWorkBase();
    if (base.empty()) return Usage();
    registry = (base / "play_model_run_classes.ini").string();
  }
  setenv("KESTRA_COM_REGISTRY", registry.c_str(), 1);
  CoInitialize(nullptr);
  if (FAILED(platform::ComRegisterModule(KESTRA_RECORDSTORE_MODULE))) {
    std::fprintf(stderr, "the record store cannot be registered\n");
    return 1;
  }
  // The trigger-event index reader; without it trigger-event folders give record files only.
  if (FAILED(platform::ComRegisterModule(KESTRA_RECSERVERCLIENT_MODULE)))
    std::fprintf(stderr, "the trigger-event reader cannot be registered\n");

  playmodel::CPlayModelRun run(std::wstring(folder.begin(), folder.end()), camera);
  if (!run.Ok()) {
    std::fprintf(stderr, "camera %d not found\n", camera);
    return 1;
  }
  if (!run.Open(start, step < 0 ? CPlayerStatus::kReversePlay : CPlayerStatus::kPlay)) {
    std::fprintf(stderr, "the store cannot be opened\n");
    return 1;
  }
  std::int64_t t = start;
  for (int tick = 0; tick < ticks; ++tick) {
    std::this_thread::sleep_for(std::chrono::milliseconds(tickMs));
    if (tick == jumpAt) {
      t += std::int64_t(jumpHours) * 3600;
      run.Jump(t);
    } else if (tick > 0) {
      t += step;
    }
    const playmodel::Tick report = run.At(t);
    std::printf("tick %d at %s item %s\n", tick, playmodel::CPlayModelRun::Clock(t).c_str(),
                playmodel::CPlayModelRun::Text(report.at).c_str());
    for (const playmodel::ItemState& item : report.items)
      std::printf("  %s\n", playmodel::CPlayModelRun::Text(item).c_str());
    std::fflush(stdout);
  }
  return 0;
}
