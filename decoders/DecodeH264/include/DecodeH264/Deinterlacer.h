// The Sx build's post-processing stage for field-coded streams: a linear blend deinterlacer
// (each line becomes a (1 2 1) mix of itself and its neighbours, libpostproc's "lb"). It works
// on one picture alone, so it adds no frame delay.
#pragma once

struct AVFrame;

namespace MyCamera {

class CDeinterlacer {
 public:
  CDeinterlacer() = default;
  CDeinterlacer(const CDeinterlacer&) = delete;
  CDeinterlacer& operator=(const CDeinterlacer&) = delete;
  ~CDeinterlacer();

  // The blended picture (owned by the stage, valid until the next call), or the frame itself
  // when its layout is one the blend does not take (only 8-bit planar 4:2:0, 4:2:2, 4:4:4
  // are blended). Null when memory cannot be had.
  const AVFrame* Process(const AVFrame& frame);

 private:
  bool Prepare(const AVFrame& frame, int postFormat);
  void Release();

  void* m_context = nullptr;  // pp_context
  void* m_mode = nullptr;     // pp_mode
  AVFrame* m_out = nullptr;
  int m_width = 0;
  int m_height = 0;
  int m_format = -1;
};

}  // namespace MyCamera
