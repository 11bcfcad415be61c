// Play data read from a record file on disk, for an item that wants a file rather than the
// player's buffer. Opened on first use (again on each use until it opens), closed with the
// object. No lock.
#pragma once

#include "ToolbarAbi/PlayExtension.h"

#include <boost/shared_ptr.hpp>

#include <fstream>

class CPlayFile final : public IPlayObject {
 public:
  // The parameter record, copied whole: begin, end, a text the class does not use and the
  // zero-terminated path (UTF-16 units).
  struct Parameter {
    timeval32 begin;
    timeval32 end;
    char16_t reserved[260];
    char16_t path[260];
  };
  static_assert(sizeof(Parameter) == 1056);

  CPlayFile();
  explicit CPlayFile(const Parameter& parameter);

  timeval32 GetBeginTime() override { return m_parameter.begin; }
  timeval32 GetEndTime() override { return m_parameter.end; }
  BOOL32 IsSameRange(IPlayObject* other) override;
  BOOL32 Contains(timeval32 time) override;
  BOOL32 HasData() override;
  BOOL32 Seek(int position) override;
  int Read(void* buffer, int length) override;

 private:
  bool Open();

  Parameter m_parameter;
  boost::shared_ptr<std::fstream> m_stream;
};
