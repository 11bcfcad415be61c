// One parse worker of the MPEG-4 parser, on its own thread at below-normal priority: each time
// it is woken it takes the next job, makes the job's camera folder beneath its working folder
// (the item turns broken when that fails) and reports the job done, then wakes itself again.
// Destruction stops the thread and deletes the working folder with everything in it (links
// are removed as links, never followed).
#pragma once

#include "model/CPlayFileMpeg4Parser.h"

#include <filesystem>
#include <memory>

class CPlayFileMpeg4ParseWorker {
 public:
  CPlayFileMpeg4ParseWorker();
  ~CPlayFileMpeg4ParseWorker();
  CPlayFileMpeg4ParseWorker(const CPlayFileMpeg4ParseWorker&) = delete;
  CPlayFileMpeg4ParseWorker& operator=(const CPlayFileMpeg4ParseWorker&) = delete;

  void Wake();
  // Reads "mpeg4iframeonlymaxrate", names the working folder after the calling thread and makes
  // it beneath the private work base, then starts the thread. False when the folder cannot be
  // had (no private base, a link or a foreign folder at the name) or the thread cannot start.
  bool Start(CPlayFileMpeg4Parser::IMpeg4Manager* manager, platform::HANDLE jobEvent);

  void SetIFrameOnly(bool on);
  bool IsIFrameOnly() const;
  int GetIFrameOnlyMaxRate() const;
  // Empty until Start has named it.
  std::filesystem::path GetWorkingFolder() const;

 private:
  class Impl;
  std::unique_ptr<Impl> m_impl;
};
