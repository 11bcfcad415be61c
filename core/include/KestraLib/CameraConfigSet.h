// The nine configurations of one camera that a camera factory is made with. Slots 1, 5 and 8 are
// plain key-value configurations (slot 5, the controller's, is always empty once derived from a
// camera-model file). Copies are deep and independent.
#pragma once

#include "KestraLib/HostConfig.h"
#include "KestraLib/KeyValueList.h"
#include "KestraLib/MediaConfig.h"

#include <memory>

namespace KestraLib {

class CCameraConfigSet {
 public:
  // Every slot empty but slot 7, a default event configuration.
  CCameraConfigSet();
  // The nine configurations in slot order, each copied.
  CCameraConfigSet(const CModelConfig& model, const CKeyValueList& config1,
                   const CMotionConfig& motion, const CImageConfig& image,
                   const CAudioConfig& audio, const CKeyValueList& controller,
                   const CAudioOutConfig& audioOut, const CEventMotionConfig& event,
                   const CKeyValueList& config8);
  CCameraConfigSet(const CCameraConfigSet& other);
  // Slot by slot, each taking a copy; assignment to itself does nothing.
  CCameraConfigSet& operator=(const CCameraConfigSet& other);
  ~CCameraConfigSet();

  const CModelConfig& GetModelConfig() const;            // slot 0
  const CKeyValueList& GetConfig1() const;               // slot 1, for the live-taker parts
  const CMotionConfig& GetMotionConfig() const;          // slot 2
  const CImageConfig& GetImageConfig() const;            // slot 3
  const CAudioConfig& GetAudioConfig() const;            // slot 4
  const CKeyValueList& GetControllerConfig() const;      // slot 5
  const CAudioOutConfig& GetAudioOutConfig() const;      // slot 6
  const CEventMotionConfig& GetEventMotionConfig() const;  // slot 7
  const CKeyValueList& GetConfig8() const;               // slot 8, for the live-taker parts

 private:
  struct Record;
  std::unique_ptr<Record> m_record;
};

}  // namespace KestraLib
