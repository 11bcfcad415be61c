// The UI resource server as its callers bind it: the COM class KesResource (type library
// UiResourcesLib), created so that COM loads the module, and the module's three flat
// exports, bound by name from the loaded module's path.
#pragma once

#include "platform/com.h"

inline constexpr CLSID CLSID_KesResource =
    platform::MakeGuid("{EC03D41D-448D-4134-9C00-8408F661E5CD}");
inline constexpr GUID LIBID_UiResourcesLib =
    platform::MakeGuid("{E2060F2E-E626-4663-9E92-D463E108E3C9}");

// Dual interface; every method works on the module's one loaded pack.
struct KESTRA_VISIBLE IKesResource : IDispatch {
  static constexpr IID kIid = platform::MakeGuid("{D7C3E9EB-BBD1-42F9-980B-539E872ACA74}");
  using BaseInterface = IDispatch;
  // A new BSTR with the text of nID, or "(%d : no text)" with the id. S_OK.
  virtual HRESULT getText(LONG nID, BSTR* retText) = 0;
  // *pBufferSize = _GetBinary(nID, pBuffer, *pBufferSize). E_POINTER for a null size,
  // E_UNEXPECTED when the module holds no pack object.
  virtual HRESULT getBinary(LONG nID, BYTE* pBuffer, LONG* pBufferSize) = 0;
  // *pBufferSize = _GetWholeFile(pBuffer, *pBufferSize); results as getBinary.
  virtual HRESULT getWholeFile(BYTE* pBuffer, LONG* pBufferSize) = 0;
  virtual HRESULT getString(LONG nID, BSTR* retText) = 0;     // exactly getText
  virtual HRESULT getLogString(LONG nID, BSTR* retText) = 0;  // exactly getText

 protected:
  ~IKesResource() = default;
};

namespace UiResources {

// The flat exports of the module ("_GetText", "_GetBinary", "_GetWholeFile").
// _GetText: the NUL-terminated UTF-16 text of an id inside the loaded pack (valid while the
// module is loaded; callers copy it), or null. _GetBinary: with a null buffer the entry's
// size, else the count of bytes copied (at most length); 0 for an unknown id.
// _GetWholeFile: the same for the whole descrambled pack.
using GetTextFunction = const char16_t* (*)(int id);
using GetBinaryFunction = int (*)(int id, void* buffer, int length);
using GetWholeFileFunction = int (*)(void* buffer, int length);

inline constexpr const char* kGetTextExport = "_GetText";
inline constexpr const char* kGetBinaryExport = "_GetBinary";
inline constexpr const char* kGetWholeFileExport = "_GetWholeFile";

}  // namespace UiResources
