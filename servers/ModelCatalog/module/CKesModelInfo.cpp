/*
 * Answers COM calls about one camera-model file by converting the C++ answers held in m_info into
 * BSTRs, LONG flags, counts and VARIANT arrays. initialize has to come first because it supplies
 * the path. Version and model id can be answered by a quick scan of the file, while the other
 * questions about its content pass through Loaded, which makes the full read on first use and
 * reuses its result. Text, Flag, List and FormatList hold the shared steps, so that a getter
 * mostly just picks a member pointer and, where needed, an entry name.
 */
#include "CKesModelInfo.h"

#include <new>

namespace ModelCatalog {

namespace {

// A VT_ARRAY | VT_VARIANT vector of the list (lower bound 0), VT_EMPTY when it is empty.
// Elements are BSTRs, or with `asIntegers` the decimal readings of the texts as VT_I4.
HRESULT ToVariantList(const CTextList& list, VARIANT* out, bool asIntegers = false) {
  // Leaves `out` untouched, so the VT_EMPTY result comes from the VariantInit that the callers
  // make before this call.
  if (list.empty()) return S_OK;
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(list.size()));
  if (array == nullptr) return E_OUTOFMEMORY;
  VARIANT* elements = nullptr;
  if (FAILED(SafeArrayAccessData(array, reinterpret_cast<void**>(&elements)))) {
    SafeArrayDestroy(array);
    return E_FAIL;
  }
  bool ok = true;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (asIntegers) {
      elements[i].vt = VT_I4;
      // A text without leading digits reads as 0, and digits end at the first other character:
      // "5s" gives 5.
      elements[i].lVal = ReadSignedDecimal(list[i]);
    } else {
      elements[i].bstrVal = platform::AllocBstr(list[i]);
      if (elements[i].bstrVal == nullptr) {
        ok = false;
        break;
      }
      // The tag is set only once the string exists, so after a failed allocation the destroyed
      // array has no BSTR element with a null string.
      elements[i].vt = VT_BSTR;
    }
  }
  // Must precede SafeArrayDestroy, which refuses an array that is still locked by
  // SafeArrayAccessData; the array would then leak.
  SafeArrayUnaccessData(array);
  if (!ok) {
    SafeArrayDestroy(array);
    return E_OUTOFMEMORY;
  }
  // From here the VARIANT owns the array and its strings, and the caller frees both with
  // VariantClear.
  out->vt = VT_ARRAY | VT_VARIANT;
  out->parray = array;
  return S_OK;
}

// The new string belongs to the caller; on failure `*out` is null.
HRESULT NewBstr(BSTR* out, const std::wstring& text) {
  *out = platform::AllocBstr(text);
  return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

}  // namespace

// Only stores the path and drops earlier answers; the file is not opened, so S_OK does not tell
// that it exists or can be read.
HRESULT CKesModelInfo::initialize(BSTR bstrXMLFilePath) {
  try {
    m_info.Initialize(platform::BstrToWide(bstrXMLFilePath));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// E_FAIL means the file could not be read, and `*bstrVersion` is then left as it was. A readable
// file in which the scan finds no version gives an empty string and S_OK.
HRESULT CKesModelInfo::getVersion(BSTR* bstrVersion) {
  if (bstrVersion == nullptr) return E_POINTER;
  std::wstring version;
  try {
    if (!m_info.GetVersion(version)) return E_FAIL;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return NewBstr(bstrVersion, version);
}

// The catalogue asks this of each model object while it is being built, so the answer comes from
// the scan and spares a full parse of every file in the folder.
HRESULT CKesModelInfo::getModelId(ULONG* lModelId) {
  if (lModelId == nullptr) return E_POINTER;
  std::uint32_t id = 0;
  try {
    if (!m_info.GetModelId(id)) return E_FAIL;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  *lModelId = id;
  return S_OK;
}

// Needs no file access: the name was cut from the path when it was stored, so this works for an
// unreadable file too.
HRESULT CKesModelInfo::getFileName(BSTR* bstrXmlFileName) {
  if (bstrXmlFileName == nullptr) return E_POINTER;
  return NewBstr(bstrXmlFileName, m_info.FileName());
}

// Writes `failure` only when memory runs out, so callers preset it to E_FAIL, which then stands
// for a file that failed the full read. The pointer leads into m_info and is good only until the
// next initialize.
const CModelAnswers* CKesModelInfo::Loaded(HRESULT& failure) {
  try {
    return m_info.Answers();
  } catch (const std::bad_alloc&) {
    failure = E_OUTOFMEMORY;
    return nullptr;
  }
}

// Checks `out` before Loaded, so a null pointer costs no file read; the same order holds in the
// helpers below.
HRESULT CKesModelInfo::Text(BSTR* out, std::wstring CModelAnswers::*text) {
  if (out == nullptr) return E_POINTER;
  HRESULT failure = E_FAIL;
  const CModelAnswers* answers = Loaded(failure);
  if (answers == nullptr) return failure;
  return NewBstr(out, answers->*text);
}

// Gives 1 for true, not the -1 of VARIANT_TRUE.
HRESULT CKesModelInfo::Flag(LONG* out, bool CModelAnswers::*flag) {
  if (out == nullptr) return E_POINTER;
  HRESULT failure = E_FAIL;
  const CModelAnswers* answers = Loaded(failure);
  if (answers == nullptr) return failure;
  *out = answers->*flag ? 1 : 0;
  return S_OK;
}

HRESULT CKesModelInfo::List(VARIANT* out, CTextList CModelAnswers::*list) {
  if (out == nullptr) return E_POINTER;
  // Overwrites without clearing, so a caller must not pass a VARIANT that still owns something.
  // Done before the read, so that a failure also leaves VT_EMPTY.
  VariantInit(out);
  HRESULT failure = E_FAIL;
  const CModelAnswers* answers = Loaded(failure);
  if (answers == nullptr) return failure;
  return ToVariantList(answers->*list, out);
}

// Looks up format, then entry name, in a two-level table. The format must match the file's
// spelling exactly; an unknown format or an absent entry is no error but gives VT_EMPTY with S_OK.
HRESULT CKesModelInfo::FormatList(VARIANT* out, CValueTable CModelAnswers::*table, BSTR format,
                                  const wchar_t* entry) {
  if (out == nullptr) return E_POINTER;
  VariantInit(out);
  HRESULT failure = E_FAIL;
  const CModelAnswers* answers = Loaded(failure);
  if (answers == nullptr) return failure;
  try {
    // Converting the format and making the entry key both allocate, hence the catch here besides
    // the one in Loaded.
    return ToVariantList(
        CModelInfo::Values(answers->*table, platform::BstrToWide(format), entry), out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CKesModelInfo::getMakerName(BSTR* out) { return Text(out, &CModelAnswers::makerName); }
HRESULT CKesModelInfo::getModelName(BSTR* out) { return Text(out, &CModelAnswers::modelName); }

HRESULT CKesModelInfo::canPan(LONG* out) { return Flag(out, &CModelAnswers::pan); }
HRESULT CKesModelInfo::canTilt(LONG* out) { return Flag(out, &CModelAnswers::tilt); }
HRESULT CKesModelInfo::canContinuousPanTilt(LONG* out) {
  return Flag(out, &CModelAnswers::continuousPanTilt);
}
HRESULT CKesModelInfo::canContinuousZoom(LONG* out) {
  return Flag(out, &CModelAnswers::continuousZoom);
}
HRESULT CKesModelInfo::canAbsolutePosition(LONG* out) {
  return Flag(out, &CModelAnswers::absolutePosition);
}
HRESULT CKesModelInfo::canRelativeZoom(LONG* out) { return Flag(out, &CModelAnswers::relativeZoom); }
HRESULT CKesModelInfo::canHomePosition(LONG* out) { return Flag(out, &CModelAnswers::homePosition); }
HRESULT CKesModelInfo::canCentering(LONG* out) { return Flag(out, &CModelAnswers::centering); }
HRESULT CKesModelInfo::canAudioIn(LONG* out) { return Flag(out, &CModelAnswers::audioIn); }
HRESULT CKesModelInfo::canAudioOut(LONG* out) { return Flag(out, &CModelAnswers::audioOut); }
HRESULT CKesModelInfo::canFtp(LONG* out) { return Flag(out, &CModelAnswers::ftp); }

HRESULT CKesModelInfo::getPresetMoveCount(ULONG* out) {
  if (out == nullptr) return E_POINTER;
  HRESULT failure = E_FAIL;
  const CModelAnswers* answers = Loaded(failure);
  if (answers == nullptr) return failure;
  *out = answers->presetMoveCount;
  return S_OK;
}

// Passes true for `asIntegers`: the texts "0" and "5" arrive as VT_I4 0 and 5.
HRESULT CKesModelInfo::getEventImagePreSheetList(VARIANT* out) {
  if (out == nullptr) return E_POINTER;
  VariantInit(out);
  HRESULT failure = E_FAIL;
  const CModelAnswers* answers = Loaded(failure);
  if (answers == nullptr) return failure;
  return ToVariantList(answers->eventPreImages, out, true);
}

HRESULT CKesModelInfo::getMotionFormatList(VARIANT* out) {
  return List(out, &CModelAnswers::motionFormats);
}
HRESULT CKesModelInfo::getImageFormatList(VARIANT* out) {
  return List(out, &CModelAnswers::imageFormats);
}
HRESULT CKesModelInfo::getNameOfOnvifDiscoveryResponseList(VARIANT* out) {
  return List(out, &CModelAnswers::discoveryNames);
}

HRESULT CKesModelInfo::getMotionTransportList(BSTR format, VARIANT* out) {
  return FormatList(out, &CModelAnswers::motionValues, format, L"motion_transport");
}
HRESULT CKesModelInfo::getMotionResolutionList(BSTR format, VARIANT* out) {
  return FormatList(out, &CModelAnswers::motionValues, format, L"motion_resolution");
}
HRESULT CKesModelInfo::getMotionQualityList(BSTR format, VARIANT* out) {
  return FormatList(out, &CModelAnswers::motionValues, format, L"motion_quality");
}
HRESULT CKesModelInfo::getMotionFpsList(BSTR format, VARIANT* out) {
  return FormatList(out, &CModelAnswers::motionValues, format, L"motion_fps");
}
// Audio entries sit in the motion table because a motion/audio group is filed whole under its
// motion format, so `format` is a motion format here too.
HRESULT CKesModelInfo::getMotionAudioTransportList(BSTR format, VARIANT* out) {
  return FormatList(out, &CModelAnswers::motionValues, format, L"audio_transport");
}
HRESULT CKesModelInfo::getMotionAudioFormatList(BSTR format, VARIANT* out) {
  return FormatList(out, &CModelAnswers::motionValues, format, L"audio_format");
}
HRESULT CKesModelInfo::getImageTransportList(BSTR format, VARIANT* out) {
  return FormatList(out, &CModelAnswers::imageValues, format, L"image_transport");
}
HRESULT CKesModelInfo::getImageResolutionList(BSTR format, VARIANT* out) {
  return FormatList(out, &CModelAnswers::imageValues, format, L"image_resolution");
}
HRESULT CKesModelInfo::getImageQualityList(BSTR format, VARIANT* out) {
  return FormatList(out, &CModelAnswers::imageValues, format, L"image_quality");
}

}  // namespace ModelCatalog
