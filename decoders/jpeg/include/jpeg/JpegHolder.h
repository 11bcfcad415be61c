// MyCamera::CJpegHolder: the accepted configuration of a JPEG visualizer (a private copy) and
// the decoder that serves it.
#pragma once

#include "jpeg/JpegDecoder.h"

namespace MyCamera {

// Config is KestraLib::CImageConfig or KestraLib::CMotionConfig. Destroying the holder
// destroys the decoder (and any picture it still holds), then the configuration copy.
template <class Config>
class CJpegHolder {
 public:
  CJpegHolder(const Config& config, JpegBuild build) : m_config(config), m_decoder(build) {}
  CJpegHolder(const CJpegHolder&) = delete;
  CJpegHolder& operator=(const CJpegHolder&) = delete;

  const Config& GetConfig() const { return m_config; }
  CJpegDecoder& GetDecoder() { return m_decoder; }
  const CJpegDecoder& GetDecoder() const { return m_decoder; }

 private:
  Config m_config;
  CJpegDecoder m_decoder;
};

}  // namespace MyCamera
