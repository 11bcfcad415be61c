// Test writers and progress controls of the export job: a writer that records what the job
// asks of it (and writes the real file), one that fails with a chosen id or signals the
// cancel event at a chosen frame, one that offers no codec; a progress control that counts.
#pragma once

#include "ExportTestSupport.h"
#include "platform/bitmap_file.h"
#include "platform/sync.h"
#include "export/CAviFileCreater.h"
#include "export/CAviFileWrapper.h"
#include "widgets/CProgressWnd.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace exporttest {

// What one export asked of its writers.
struct CWriterLog {
  struct Start {
    std::wstring path;
    int codec = 0, frames = 0, seconds = 0;
  };
  struct Frame {
    int width = 0, height = 0, bits = 0;
    Bytes bytes;
    std::size_t file = 0;  // index of the Initialize it belongs to
  };
  std::vector<Start> starts;
  std::vector<Frame> frames;
  int writers = 0;
  // Frame number (counted over the whole run, from 0) at which to fail or cancel; -1: never.
  int failAt = -1;
  int failId = 0;
  int cancelAt = -1;
  bool failClose = false;  // the last file's ending fails with failId
  std::function<void(int)> onFrame;  // called with each frame's number, on the job's thread
  platform::CEvent* cancel = nullptr;
  bool offerCodec = true;
};

class CLoggingWriter : public CAviFileWrapper {
 public:
  explicit CLoggingWriter(CWriterLog& log) : m_log(log) { ++log.writers; }
  bool IsEnableCodec(int codecType) const override {
    return m_log.offerCodec && CAviFileWrapper::IsEnableCodec(codecType);
  }
  bool Initialize(const std::wstring& path, int codecType, int frameCount, int seconds) override {
    m_log.starts.push_back({path, codecType, frameCount, seconds});
    return CAviFileWrapper::Initialize(path, codecType, frameCount, seconds);
  }
  std::int32_t AppendFrame(int width, int height, const std::uint8_t* bytes, std::size_t count, int bits) override {
    const int number = int(m_log.frames.size());
    m_log.frames.push_back({width, height, bits, Bytes(bytes, bytes + count), m_log.starts.size() - 1});
    if (number == m_log.failAt) {
      m_failed = m_log.failId;
      return -1;
    }
    if (number == m_log.cancelAt && m_log.cancel) m_log.cancel->Set();
    if (m_log.onFrame) m_log.onFrame(number);
    return CAviFileWrapper::AppendFrame(width, height, bytes, count, bits);
  }
  bool Close() override {
    const bool ended = CAviFileWrapper::Close();
    if (!m_log.failClose) return ended;
    m_failed = m_log.failId;
    return false;
  }
  int GetLastErrorId() const override { return m_failed ? m_failed : CAviFileWrapper::GetLastErrorId(); }

 private:
  CWriterLog& m_log;
  int m_failed = 0;
};

inline CAviFileCreater::WriterFactory LoggingFactory(CWriterLog& log) {
  return [&log] { return std::make_unique<CLoggingWriter>(log); };
}

// Counts what the job shows: every range and the positions.
class CCountingProgress : public IProgressCtrl {
 public:
  void SetRange(unsigned minimum, unsigned maximum) override { ranges.push_back({minimum, maximum}); }
  void SetPos(unsigned position) override { positions.push_back(position); }
  void SetText(const std::wstring&) override {}
  std::vector<std::pair<unsigned, unsigned>> ranges;
  std::vector<unsigned> positions;
};

}  // namespace exporttest
