// KesModelInfo: the COM face of one camera-model file's answers. No lock: an object is used
// from one apartment, and its lazy full read must not run on two threads at once.
#pragma once

#include "ModelCatalog/ModelCatalogInterfaces.h"
#include "ModelCatalog/ModelInfo.h"

namespace ModelCatalog {

// The factory makes the object without a path, so initialize must be the first call. Getters
// return their value through the out pointer and give E_POINTER when it is null; strings and
// arrays handed out belong to the caller.
class CKesModelInfo
    : public platform::CComObject<CKesModelInfo, platform::CDispatchStub<IKesModelInfo>> {
 public:
  // May be called again to move the object to another file; answers of the earlier one are
  // dropped.
  HRESULT initialize(BSTR bstrXMLFilePath) override;
  // Like getModelId, can be answered without the full read, so it may succeed on a file for which
  // the other content getters return E_FAIL.
  HRESULT getVersion(BSTR* bstrVersion) override;
  HRESULT getMakerName(BSTR* bstrMakerName) override;
  HRESULT getModelName(BSTR* bstrModelName) override;
  HRESULT getModelId(ULONG* lModelId) override;
  HRESULT canPan(LONG* bCanPan) override;
  HRESULT canTilt(LONG* bCanTilt) override;
  HRESULT canContinuousPanTilt(LONG* bCanContinuousPanTilt) override;
  HRESULT canContinuousZoom(LONG* bCanContinuousZoom) override;
  HRESULT canAbsolutePosition(LONG* bCanAbsolutePosition) override;
  HRESULT canRelativeZoom(LONG* bCanRelativeZoom) override;
  HRESULT getPresetMoveCount(ULONG* lPresetMoveCount) override;
  HRESULT canHomePosition(LONG* bCanHomePosition) override;
  HRESULT canCentering(LONG* bCanCentering) override;
  HRESULT canAudioIn(LONG* bCanAudioIn) override;
  HRESULT canAudioOut(LONG* bCanAudioOut) override;
  HRESULT canFtp(LONG* bCanFtp) override;
  HRESULT getEventImagePreSheetList(VARIANT* varEventImagePreSheetList) override;
  HRESULT getMotionFormatList(VARIANT* varMotionFormatList) override;
  // The getters with a format argument expect a text as listed by getMotionFormatList or, for the
  // image ones, getImageFormatList.
  HRESULT getMotionTransportList(BSTR bstrFormat, VARIANT* varMotionFormatList) override;
  HRESULT getMotionResolutionList(BSTR bstrFormat, VARIANT* varMotionResolutionList) override;
  HRESULT getMotionQualityList(BSTR bstrFormat, VARIANT* varMotionQualityList) override;
  HRESULT getMotionFpsList(BSTR bstrFormat, VARIANT* varMotionFpsList) override;
  HRESULT getMotionAudioTransportList(BSTR bstrFormat,
                                      VARIANT* varMotionAudioTransportList) override;
  HRESULT getMotionAudioFormatList(BSTR bstrFormat, VARIANT* varMotionAudioFormatList) override;
  HRESULT getImageFormatList(VARIANT* varImageFormatList) override;
  HRESULT getImageTransportList(BSTR bstrFormat, VARIANT* varImageFormatList) override;
  HRESULT getImageResolutionList(BSTR bstrFormat, VARIANT* varImageResolutionList) override;
  HRESULT getImageQualityList(BSTR bstrFormat, VARIANT* varImageQualityList) override;
  HRESULT getNameOfOnvifDiscoveryResponseList(
      VARIANT* varNameOfOnvifDiscoveryResponseList) override;
  HRESULT getFileName(BSTR* bstrXmlFileName) override;

 private:
  // The answers of the full read; null, with the result to return, when there are none.
  const CModelAnswers* Loaded(HRESULT& failure);
  // The helpers take a pointer to a CModelAnswers member rather than a value, because the answers
  // may not exist until Loaded has run inside the helper.
  HRESULT Flag(LONG* out, bool CModelAnswers::*flag);
  HRESULT Text(BSTR* out, std::wstring CModelAnswers::*text);
  HRESULT List(VARIANT* out, CTextList CModelAnswers::*list);
  HRESULT FormatList(VARIANT* out, CValueTable CModelAnswers::*table, BSTR format,
                     const wchar_t* entry);

  // Holds the path and, after a successful full read, the answers that Loaded points into.
  CModelInfo m_info;
};

}  // namespace ModelCatalog
