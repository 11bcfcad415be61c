// The decoder and encoder plug-in interfaces: visualizers turn frames or still images into
// pictures (and frames into JPEG), wavelizers turn coded audio into PCM, out-wavelizers turn
// PCM into coded audio for talk-back.
//
// Calling order: Create export; Initialize; any number of conversions and Set calls (Reset
// between video streams); Delete export. Every operation that takes a single-owner pointer takes
// the object over, also when it fails or yields nothing; returned holders belong to the caller.
// An object is used by one thread at a time; different objects may run on different threads.
#pragma once

#include "KestraLib/BinaryBlock.h"
#include "KestraLib/Plugin.h"
#include "platform/export.h"
#include "platform/wave.h"

#include <memory>

namespace KestraLib {

class CMotionConfig;
class CImageConfig;
class CAudioConfig;
class CAudioOutConfig;

using platform::WAVEFORMATEX;

// Video decoder (exports CreateMotionVisualizer / DeleteMotionVisualizer).
class KESTRA_VISIBLE IMotionVisualizer {
 public:
  virtual ~IMotionVisualizer() = default;
  // First call after creation; stores the configuration as SetMotionConfig does.
  virtual void Initialize(const ParameterMap& parameters, const CMotionConfig& config) = 0;
  // The configuration last set (null, or a logic error, before any was set).
  virtual const CMotionConfig* GetMotionConfig() const = 0;
  // Keeps a copy; an unacceptable configuration throws CException_CameraDataError.
  virtual void SetMotionConfig(const CMotionConfig& config) = 0;
  // Drops the decoder state: the next frame starts a new stream.
  virtual void Reset() = 0;
  // Null when the frame yields no picture; the picture carries the frame's time stamp.
  virtual std::unique_ptr<CPicture> Visualize(std::unique_ptr<CBinary> frame) = 0;
  virtual void ReleaseImage(void*& image) = 0;
  // The decoded picture encoded as JPEG, with the frame's time stamp.
  virtual std::unique_ptr<CBinary> ToJpeg(std::unique_ptr<CBinary> frame) = 0;
  // True when decoding may start at this frame; the frame is not taken.
  virtual bool IsKeyFrame(const CBinary& frame) = 0;
  // Whether the object also is an IMotionVisualizerEx.
  virtual bool IsEx() const { return false; }

 protected:
  IMotionVisualizer() = default;
  IMotionVisualizer(const IMotionVisualizer&) = delete;
  IMotionVisualizer& operator=(const IMotionVisualizer&) = delete;
};

// The colour conversion of a picture that IMotionVisualizerEx::VisualizeDeferred decoded,
// left to the caller so that it can run on another thread than the decoding. Made by the
// plug-in and destroyed by it (Destroy); one object is handed back to VisualizeDeferred
// again and again, keeping its set-up between pictures.
class KESTRA_VISIBLE IPictureConversion {
 public:
  // Writes the decoded picture into image exactly as VisualizeInto would have (an image of
  // another size is replaced) and lets go of the decoded frame. False when no image can be
  // made. Needs no other object of the plug-in, so it may run on any thread, once a picture.
  virtual bool ConvertInto(platform::CImage& image) = 0;
  virtual void Destroy() noexcept = 0;

  struct Deleter {
    void operator()(IPictureConversion* conversion) const noexcept {
      if (conversion) conversion->Destroy();
    }
  };

 protected:
  IPictureConversion() = default;
  IPictureConversion(const IPictureConversion&) = delete;
  IPictureConversion& operator=(const IPictureConversion&) = delete;
  virtual ~IPictureConversion() = default;
};

using PictureConversionPtr = std::unique_ptr<IPictureConversion, IPictureConversion::Deleter>;

class KESTRA_VISIBLE IMotionVisualizerEx : public IMotionVisualizer {
 public:
  bool IsEx() const override { return true; }
  // Decodes into the caller's picture when it holds one (setting its time stamp to the frame's
  // on success), else into a new picture stored there. Answers whether a picture was produced;
  // an empty frame answers false and leaves the picture untouched.
  virtual bool VisualizeInto(std::unique_ptr<CPicture>& picture,
                             std::unique_ptr<CBinary> frame) = 0;
  // As VisualizeInto, with the same answers and failures, but where the plug-in can it leaves
  // the colour conversion to conversion (reusing the object it holds, or making one): after
  // a true answer with conversion holding an object, the picture's time stamp is set and its
  // image is filled only by conversion->ConvertInto. With conversion empty afterwards the
  // picture is complete. The default always completes the picture.
  virtual bool VisualizeDeferred(std::unique_ptr<CPicture>& picture, std::unique_ptr<CBinary> frame,
                                 PictureConversionPtr& conversion) {
    conversion.reset();
    return VisualizeInto(picture, std::move(frame));
  }
};

// Still-image decoder (exports CreateImageVisualizer / DeleteImageVisualizer).
class KESTRA_VISIBLE IImageVisualizer {
 public:
  virtual ~IImageVisualizer() = default;
  virtual void Initialize(const ParameterMap& parameters, const CImageConfig& config) = 0;
  virtual const CImageConfig* GetImageConfig() const = 0;
  // An unacceptable configuration throws CException_CameraDataError.
  virtual void SetImageConfig(const CImageConfig& config) = 0;
  // The picture carries the time stamp of the image's block.
  virtual std::unique_ptr<CPicture> Visualize(std::unique_ptr<CBlockHandle> image) = 0;

 protected:
  IImageVisualizer() = default;
  IImageVisualizer(const IImageVisualizer&) = delete;
  IImageVisualizer& operator=(const IImageVisualizer&) = delete;
};

// Audio decoder (exports CreateAudioWavelizer / DeleteAudioWavelizer).
class KESTRA_VISIBLE IAudioWavelizer {
 public:
  virtual ~IAudioWavelizer() = default;
  virtual void Initialize(const ParameterMap& parameters, const CAudioConfig& config) = 0;
  virtual const CAudioConfig* GetAudioConfig() const = 0;
  virtual void SetAudioConfig(const CAudioConfig& config) = 0;
  // The format of the PCM that Convert produces.
  virtual void GetWaveFormat(WAVEFORMATEX* format) = 0;
  // Coded audio in, PCM out.
  virtual std::unique_ptr<CBlockHandle> Convert(std::unique_ptr<CBinary> audio) = 0;

 protected:
  IAudioWavelizer() = default;
  IAudioWavelizer(const IAudioWavelizer&) = delete;
  IAudioWavelizer& operator=(const IAudioWavelizer&) = delete;
};

// Audio encoder for talk-back (exports CreateAudioOutWavelizer / DeleteAudioOutWavelizer).
class KESTRA_VISIBLE IAudioOutWavelizer {
 public:
  virtual ~IAudioOutWavelizer() = default;
  virtual void Initialize(const ParameterMap& parameters, const CAudioOutConfig& config) = 0;
  virtual const CAudioOutConfig* GetAudioConfig() const = 0;
  virtual void SetAudioConfig(const CAudioOutConfig& config) = 0;
  // The format of the PCM that Convert expects.
  virtual void GetWaveFormat(WAVEFORMATEX* format) = 0;
  // PCM in, coded audio out.
  virtual std::unique_ptr<CBlockHandle> Convert(std::unique_ptr<CBlockHandle> pcm) = 0;

 protected:
  IAudioOutWavelizer() = default;
  IAudioOutWavelizer(const IAudioOutWavelizer&) = delete;
  IAudioOutWavelizer& operator=(const IAudioOutWavelizer&) = delete;
};

}  // namespace KestraLib
