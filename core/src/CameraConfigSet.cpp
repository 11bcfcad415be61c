/*
 * Bundles the nine configurations of a camera in one heap record that the set owns alone.
 * Constructors copy their arguments into the record, copying a set copies the whole record, and
 * the getters hand out references into it, which are valid only while the set lives.
 */
#include "KestraLib/CameraConfigSet.h"

namespace KestraLib {

struct CCameraConfigSet::Record {
  CModelConfig model;
  CKeyValueList config1;
  CMotionConfig motion;
  CImageConfig image;
  CAudioConfig audio;
  CKeyValueList controller;
  CAudioOutConfig audioOut;
  CEventMotionConfig event;
  CKeyValueList config8;
};

CCameraConfigSet::CCameraConfigSet() : m_record(std::make_unique<Record>()) {}

// Record is filled by position, so the arguments must follow its member order. Config1, controller
// and config8 share one type, and swapping them would still compile.
CCameraConfigSet::CCameraConfigSet(const CModelConfig& model, const CKeyValueList& config1,
                                   const CMotionConfig& motion, const CImageConfig& image,
                                   const CAudioConfig& audio, const CKeyValueList& controller,
                                   const CAudioOutConfig& audioOut,
                                   const CEventMotionConfig& event, const CKeyValueList& config8)
    : m_record(std::make_unique<Record>(
          Record{model, config1, motion, image, audio, controller, audioOut, event, config8})) {}

CCameraConfigSet::CCameraConfigSet(const CCameraConfigSet& other)
    : m_record(std::make_unique<Record>(*other.m_record)) {}

CCameraConfigSet& CCameraConfigSet::operator=(const CCameraConfigSet& other) {
  // Assigns into the existing record instead of replacing it, so references handed out by the
  // getters stay valid and show the new values.
  if (this != &other) *m_record = *other.m_record;
  return *this;
}

CCameraConfigSet::~CCameraConfigSet() = default;

const CModelConfig& CCameraConfigSet::GetModelConfig() const { return m_record->model; }
const CKeyValueList& CCameraConfigSet::GetConfig1() const { return m_record->config1; }
const CMotionConfig& CCameraConfigSet::GetMotionConfig() const { return m_record->motion; }
const CImageConfig& CCameraConfigSet::GetImageConfig() const { return m_record->image; }
const CAudioConfig& CCameraConfigSet::GetAudioConfig() const { return m_record->audio; }
const CKeyValueList& CCameraConfigSet::GetControllerConfig() const { return m_record->controller; }
const CAudioOutConfig& CCameraConfigSet::GetAudioOutConfig() const { return m_record->audioOut; }
const CEventMotionConfig& CCameraConfigSet::GetEventMotionConfig() const { return m_record->event; }
const CKeyValueList& CCameraConfigSet::GetConfig8() const { return m_record->config8; }

}  // namespace KestraLib
