/*
 * Turns a decoded frame into BGR at once, or splits the work into a set-up now and a pixel
 * conversion later. ConvertOrDefer chooses: without a defer pointer it converts directly,
 * otherwise Reuse finds or makes the conversion object in the caller's holder and Hold prepares
 * it. Each successful Hold serves one ConvertInto, which gives the frame reference back.
 */
#include "visualizer/BgrConversion.h"

#include <new>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

namespace MyCamera {

CBgrConversion::CBgrConversion(int scaleFlags)
    : m_flags(scaleFlags), m_converter(scaleFlags), m_frame(av_frame_alloc()) {
  if (m_frame == nullptr) throw std::bad_alloc();
}

CBgrConversion::~CBgrConversion() { av_frame_free(&m_frame); }

CBgrConversion& CBgrConversion::Reuse(KestraLib::PictureConversionPtr& conversion, int scaleFlags) {
  // The cast gives null for an empty holder as well as for another library's object. The flags are
  // fixed at construction, so a mismatch needs a new object.
  if (auto* ours = dynamic_cast<CBgrConversion*>(conversion.get()); ours && ours->m_flags == scaleFlags)
    return *ours;
  conversion.reset(new CBgrConversion(scaleFlags));
  return static_cast<CBgrConversion&>(*conversion);
}

int CBgrConversion::Hold(const AVFrame& frame, int width, int height, platform::CImage& slot) {
  av_frame_unref(m_frame);
  // The frame reference is taken last: if the set-up or the slot fails, m_frame stays empty and a
  // later ConvertInto answers false.
  if (const int result = m_converter.Prepare(frame, width, height)) return result;
  if (!imaging::PrepareImageSlot(slot, width, height)) return AVERROR(ENOMEM);
  if (const int result = av_frame_ref(m_frame, &frame)) return result;
  m_width = width;
  m_height = height;
  return 0;
}

bool CBgrConversion::ConvertInto(platform::CImage& image) {
  if (m_frame->data[0] == nullptr) return false;
  // The deferred conversion is followed by the caller's JPEG encode of the picture.
  const int result = m_converter.Convert(*m_frame, m_width, m_height, image, true);
  // Released whether or not the conversion worked, so the decoder's buffer is not kept and a
  // second call finds no frame.
  av_frame_unref(m_frame);
  return result == 0;
}

int ConvertOrDefer(imaging::CBgrConverter& converter, const AVFrame& frame, int width, int height,
                   platform::CImage& slot, KestraLib::PictureConversionPtr* defer) {
  if (defer == nullptr) return converter.Convert(frame, width, height, slot);
  const int result = CBgrConversion::Reuse(*defer, converter.Flags()).Hold(frame, width, height, slot);
  // On failure the holder is emptied, so the caller finds no conversion to run.
  if (result != 0) defer->reset();
  return result;
}

}  // namespace MyCamera
