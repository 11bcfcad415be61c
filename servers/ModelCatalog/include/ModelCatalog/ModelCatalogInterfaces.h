// The COM interfaces of the model information server (type library ModelCatalogLib):
// KesKestraLibUtil names the core-library folder and the model file of a model id;
// KesModelInfo answers questions about one camera-model file. Both dual (after IDispatch).
#pragma once

#include "platform/com.h"

inline constexpr CLSID CLSID_KesKestraLibUtil =
    platform::MakeGuid("{083AE421-1F26-49C4-A13F-7B91D4F05E30}");
inline constexpr CLSID CLSID_KesModelInfo =
    platform::MakeGuid("{AFBDC625-B2BB-413A-BB10-9D5C51A07326}");
inline constexpr GUID LIBID_ModelCatalogLib =
    platform::MakeGuid("{78D17F53-0773-47C1-993F-1C981066815D}");

// One camera-model file. List results are VT_ARRAY | VT_VARIANT with lower bound 0 (VT_BSTR
// elements, VT_I4 in getEventImagePreSheetList), VT_EMPTY when the list is empty. Booleans
// are 0 or 1. Methods other than initialize, getVersion, getModelId and getFileName read the
// whole file on first use and return E_FAIL when it cannot be read or breaks the format.
struct KESTRA_VISIBLE IKesModelInfo : IDispatch {
  static constexpr IID kIid = platform::MakeGuid("{19DAE9F5-3EFA-4B2D-9789-0545CBC2A02C}");
  using BaseInterface = IDispatch;
  virtual HRESULT initialize(BSTR bstrXMLFilePath) = 0;
  virtual HRESULT getVersion(BSTR* bstrVersion) = 0;
  virtual HRESULT getMakerName(BSTR* bstrMakerName) = 0;
  virtual HRESULT getModelName(BSTR* bstrModelName) = 0;
  virtual HRESULT getModelId(ULONG* lModelId) = 0;
  virtual HRESULT canPan(LONG* bCanPan) = 0;
  virtual HRESULT canTilt(LONG* bCanTilt) = 0;
  virtual HRESULT canContinuousPanTilt(LONG* bCanContinuousPanTilt) = 0;
  virtual HRESULT canContinuousZoom(LONG* bCanContinuousZoom) = 0;
  virtual HRESULT canAbsolutePosition(LONG* bCanAbsolutePosition) = 0;
  virtual HRESULT canRelativeZoom(LONG* bCanRelativeZoom) = 0;
  virtual HRESULT getPresetMoveCount(ULONG* lPresetMoveCount) = 0;
  virtual HRESULT canHomePosition(LONG* bCanHomePosition) = 0;
  virtual HRESULT canCentering(LONG* bCanCentering) = 0;
  virtual HRESULT canAudioIn(LONG* bCanAudioIn) = 0;
  virtual HRESULT canAudioOut(LONG* bCanAudioOut) = 0;
  virtual HRESULT canFtp(LONG* bCanFtp) = 0;
  virtual HRESULT getEventImagePreSheetList(VARIANT* varEventImagePreSheetList) = 0;
  virtual HRESULT getMotionFormatList(VARIANT* varMotionFormatList) = 0;
  virtual HRESULT getMotionTransportList(BSTR bstrFormat, VARIANT* varMotionFormatList) = 0;
  virtual HRESULT getMotionResolutionList(BSTR bstrFormat, VARIANT* varMotionResolutionList) = 0;
  virtual HRESULT getMotionQualityList(BSTR bstrFormat, VARIANT* varMotionQualityList) = 0;
  virtual HRESULT getMotionFpsList(BSTR bstrFormat, VARIANT* varMotionFpsList) = 0;
  virtual HRESULT getMotionAudioTransportList(BSTR bstrFormat,
                                              VARIANT* varMotionAudioTransportList) = 0;
  virtual HRESULT getMotionAudioFormatList(BSTR bstrFormat, VARIANT* varMotionAudioFormatList) = 0;
  virtual HRESULT getImageFormatList(VARIANT* varImageFormatList) = 0;
  virtual HRESULT getImageTransportList(BSTR bstrFormat, VARIANT* varImageFormatList) = 0;
  virtual HRESULT getImageResolutionList(BSTR bstrFormat, VARIANT* varImageResolutionList) = 0;
  virtual HRESULT getImageQualityList(BSTR bstrFormat, VARIANT* varImageQualityList) = 0;
  virtual HRESULT getNameOfOnvifDiscoveryResponseList(
      VARIANT* varNameOfOnvifDiscoveryResponseList) = 0;
  virtual HRESULT getFileName(BSTR* bstrXmlFileName) = 0;

 protected:
  ~IKesModelInfo() = default;
};

// The core-library folder and the catalogue of its "model" folder (built once per process on
// the first catalogue question; getKestraLibDir does not build it).
struct KESTRA_VISIBLE IKesKestraLibUtil : IDispatch {
  static constexpr IID kIid = platform::MakeGuid("{60C584F5-1280-461B-94C2-882C396D23DC}");
  using BaseInterface = IDispatch;
  // Number of distinct model ids in the catalogue.
  virtual HRESULT getModelCount(ULONG* lModelCount) = 0;
  // The model at a position in ascending id order (new reference); null and E_FAIL past the end.
  virtual HRESULT getModelInfo(ULONG lIndex, IKesModelInfo** ppIKesModelInfo) = 0;
  // The folder of the server's own module, without a trailing separator.
  virtual HRESULT getKestraLibDir(BSTR* bstrKestraLibDir) = 0;
  // The model file's name with every ".xml" removed; an empty BSTR and E_FAIL for an id the
  // catalogue does not hold.
  virtual HRESULT getXMLFileNameByModelId(ULONG lModelId, BSTR* bstrXmlFileName) = 0;
  // The model of an id (new reference); null and E_FAIL for an unknown id.
  virtual HRESULT getModelInfoByModelId(ULONG lModelId, IKesModelInfo** ppIKesModelInfo) = 0;

 protected:
  ~IKesKestraLibUtil() = default;
};
