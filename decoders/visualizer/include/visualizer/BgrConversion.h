// The deferred colour conversion of the visualizers whose codec is libavcodec: a reference to
// the decoded frame (its buffers are reference-counted and no longer written by the decoder)
// and a converter of its own, so that the BGR conversion runs on the caller's thread of
// choice while the decoder goes on with the next frame.
#pragma once

#include "KestraLib/Decoder.h"
#include "imaging/BgrConverter.h"

struct AVFrame;

namespace MyCamera {

class CBgrConversion final : public KestraLib::IPictureConversion {
 public:
  explicit CBgrConversion(int scaleFlags);
  ~CBgrConversion() override;

  // The conversion held in conversion when it is one of this library's with these flags,
  // else a new one stored there.
  static CBgrConversion& Reuse(KestraLib::PictureConversionPtr& conversion, int scaleFlags);

  // Refers to frame for a picture of width x height (dropping the frame held before), sets
  // the converter up for it and prepares the slot at that size (on this thread, so that the
  // picture's memory comes from the decoding thread as without deferring): 0, or the libav
  // error the converter's Convert would give, in which case nothing is held.
  int Hold(const AVFrame& frame, int width, int height, platform::CImage& slot);

  // CBgrConverter::Convert of the held frame into image, then the frame is let go. False
  // without a frame or when the conversion fails.
  bool ConvertInto(platform::CImage& image) override;
  void Destroy() noexcept override { delete this; }

 private:
  const int m_flags;
  imaging::CBgrConverter m_converter;
  AVFrame* m_frame;
  int m_width = 0;
  int m_height = 0;
};

// The last step of a decoder state's decode: the frame converted into the slot by converter,
// or, with defer, held by the conversion there (one of converter's flags, reused or made) for
// the caller to run; defer is emptied when the frame was converted. 0, or the libav error of
// the conversion or its set-up.
int ConvertOrDefer(imaging::CBgrConverter& converter, const AVFrame& frame, int width, int height,
                   platform::CImage& slot, KestraLib::PictureConversionPtr* defer);

// A decoder's deferred decode: its defer pointer aims at the caller's conversion for the span
// of the decode and at nothing again when it ends (also by an exception).
class CDeferScope {
 public:
  CDeferScope(KestraLib::PictureConversionPtr*& defer, KestraLib::PictureConversionPtr& conversion)
      : m_defer(defer) {
    m_defer = &conversion;
  }
  ~CDeferScope() { m_defer = nullptr; }
  CDeferScope(const CDeferScope&) = delete;
  CDeferScope& operator=(const CDeferScope&) = delete;

 private:
  KestraLib::PictureConversionPtr*& m_defer;
};

}  // namespace MyCamera
