/*
 * Manages what VARIANTs and one-dimensional SAFEARRAYs own. Copies are deep: strings are
 * duplicated, interfaces gain a reference and arrays are copied element by element. The two halves
 * call each other, since a variant may hold an array and an array may hold variants. An array
 * records its element type, and the element helpers choose by it how to copy or release a slot.
 * By-reference variants only borrow, so their pointers are copied and dropped without touching the
 * target.
 */
#include "platform/com/variant.h"

#include <cstdlib>
#include <cstring>

namespace {

// Size of one element of the array types made here; 0 for a type that is not.
ULONG ElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
      return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_DATE:
      return 8;
    case VT_BSTR:
      return sizeof(BSTR);
    case VT_UNKNOWN:
    case VT_DISPATCH:
      return sizeof(IUnknown*);
    case VT_VARIANT:
      return sizeof(VARIANT);
    default:
      return 0;
  }
}

// True for a value held entirely inside the VARIANT, which a bitwise copy duplicates and which
// needs no release. VT_EMPTY and VT_NULL are named apart because they have no element size.
// VT_VARIANT is valid as an array element but not as a variant's own type.
bool IsPlainType(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
      return true;
    default:
      return ElementSize(vt) != 0 && vt != VT_BSTR && vt != VT_UNKNOWN && vt != VT_DISPATCH &&
             vt != VT_VARIANT;
  }
}

void* ElementAt(SAFEARRAY* array, ULONG i) {
  // Widened before multiplying: in 32 bits, element 0x20000000 of an 8-byte type would wrap to
  // offset 0.
  return static_cast<char*>(array->pvData) + std::size_t(i) * array->cbElements;
}

// The zero-based position of *index, or false outside the bounds.
bool Position(SAFEARRAY* array, const LONG* index, ULONG& position) {
  if (!array || !index) return false;
  // Taken in 64 bits, as the difference of two LONGs can overflow one. With lower bound 5 and 3
  // elements, index 7 gives position 2, while 4 and 8 are refused.
  const std::int64_t offset = std::int64_t(*index) - array->rgsabound[0].lLbound;
  if (offset < 0 || offset >= std::int64_t(array->rgsabound[0].cElements)) return false;
  position = static_cast<ULONG>(offset);
  return true;
}

// Releases what a slot owns; strings and interfaces are also set to null, so clearing the slot
// again does no harm. Plain values keep their bytes.
void ClearElement(VARTYPE vt, void* element) {
  switch (vt) {
    case VT_BSTR:
      SysFreeString(*static_cast<BSTR*>(element));
      *static_cast<BSTR*>(element) = nullptr;
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (auto* unknown = *static_cast<IUnknown**>(element)) unknown->Release();
      *static_cast<IUnknown**>(element) = nullptr;
      break;
    case VT_VARIANT:
      VariantClear(static_cast<VARIANT*>(element));
      break;
    default:
      break;
  }
}

// Copies the element at source (in the array's own form) into destination, deeply.
HRESULT CopyElement(VARTYPE vt, void* destination, const void* source, ULONG size) {
  // The destination is treated as raw memory: what it held is overwritten, not released.
  switch (vt) {
    case VT_BSTR: {
      BSTR text = *static_cast<BSTR const*>(source);
      // The explicit length keeps embedded nulls, and a null string stays null instead of becoming
      // an empty one.
      BSTR copy = text ? SysAllocStringLen(text, SysStringLen(text)) : nullptr;
      if (text && !copy) return E_OUTOFMEMORY;
      *static_cast<BSTR*>(destination) = copy;
      return S_OK;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      IUnknown* unknown = *static_cast<IUnknown* const*>(source);
      if (unknown) unknown->AddRef();
      *static_cast<IUnknown**>(destination) = unknown;
      return S_OK;
    }
    case VT_VARIANT:
      // VariantCopy clears its destination first, so raw memory must be made an empty variant
      // before the call.
      VariantInit(static_cast<VARIANT*>(destination));
      return VariantCopy(static_cast<VARIANT*>(destination), static_cast<const VARIANT*>(source));
    default:
      std::memcpy(destination, source, size);
      return S_OK;
  }
}

}  // namespace

void VariantInit(VARIANT* v) {
  if (!v) return;
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  // Tested before the other types because the flag is combined with them; the value pointed to
  // belongs to someone else.
  if (v->vt & VT_BYREF) {
    VariantInit(v);
    return S_OK;
  }
  if (v->vt & VT_ARRAY) {
    if (v->parray) {
      const HRESULT hr = SafeArrayDestroy(v->parray);
      // A locked array cannot be destroyed; the variant is then left as it was and still owns it.
      if (FAILED(hr)) return hr;
    }
  } else if (v->vt == VT_BSTR) {
    SysFreeString(v->bstrVal);
  } else if (v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) {
    // Serves VT_DISPATCH too: the two pointers share storage, and IDispatch derives from IUnknown.
    if (v->punkVal) v->punkVal->Release();
  } else if (!IsPlainType(v->vt)) {
    return DISP_E_BADVARTYPE;
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* destination, const VARIANT* source) {
  if (!destination || !source) return E_INVALIDARG;
  if (destination == source) return S_OK;
  // The copy is completed here before the destination is cleared. A failure while copying thus
  // leaves the destination unchanged, and the source may even sit inside an array that the
  // destination owns.
  VARIANT copy;
  VariantInit(&copy);
  // Takes plain and by-reference values whole; the branches below replace or add a reference to
  // what the source owns.
  copy = *source;
  if (!(source->vt & VT_BYREF)) {
    if (source->vt & VT_ARRAY) {
      copy.parray = nullptr;
      if (source->parray) {
        const HRESULT hr = SafeArrayCopy(source->parray, &copy.parray);
        if (FAILED(hr)) return hr;
      }
    } else if (source->vt == VT_BSTR) {
      copy.bstrVal = source->bstrVal ? SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal)) : nullptr;
      if (source->bstrVal && !copy.bstrVal) return E_OUTOFMEMORY;
    } else if (source->vt == VT_UNKNOWN || source->vt == VT_DISPATCH) {
      if (copy.punkVal) copy.punkVal->AddRef();
    } else if (!IsPlainType(source->vt)) {
      return DISP_E_BADVARTYPE;
    }
  }
  // The destination must already be a valid variant, since its old value is released. If that
  // fails, the finished copy is given back.
  const HRESULT hr = VariantClear(destination);
  if (FAILED(hr)) {
    VariantClear(&copy);
    return hr;
  }
  *destination = copy;
  return S_OK;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count) {
  const ULONG size = ElementSize(vt);
  if (size == 0) return nullptr;
  auto* array = static_cast<SAFEARRAY*>(std::calloc(1, sizeof(SAFEARRAY)));
  if (!array) return nullptr;
  // Zeroed memory makes each slot a valid empty value, a null pointer or a VT_EMPTY variant, so it
  // can be cleared at once. An empty array still gets room for one element, because calloc may
  // answer null for zero bytes and that would look like a lack of memory.
  array->pvData = std::calloc(count ? count : 1, size);
  if (!array->pvData) {
    std::free(array);
    return nullptr;
  }
  array->cDims = 1;
  array->cbElements = size;
  array->rgsabound[0] = {count, lowerBound};
  array->vt = vt;
  return array;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (!array) return S_OK;
  // A lock means that SafeArrayAccessData has handed out the data pointer, which must stay valid.
  if (array->cLocks) return DISP_E_ARRAYISLOCKED;
  for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i) ClearElement(array->vt, ElementAt(array, i));
  std::free(array->pvData);
  std::free(array);
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** copy) {
  if (!source || !copy) return E_INVALIDARG;
  *copy = nullptr;
  SAFEARRAY* out = SafeArrayCreateVector(source->vt, source->rgsabound[0].lLbound, source->rgsabound[0].cElements);
  if (!out) return E_OUTOFMEMORY;
  for (ULONG i = 0; i < source->rgsabound[0].cElements; ++i) {
    const HRESULT hr = CopyElement(source->vt, ElementAt(out, i), ElementAt(source, i), source->cbElements);
    if (FAILED(hr)) {
      // Works on a half-filled copy: slots not reached yet are still zero and have nothing to
      // release.
      SafeArrayDestroy(out);
      return hr;
    }
  }
  *copy = out;
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* array) { return array ? array->cDims : 0; }

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* bound) {
  if (!array || !bound) return E_INVALIDARG;
  // Dimensions are counted from 1, and these arrays have just one.
  if (dimension != 1) return DISP_E_BADINDEX;
  *bound = array->rgsabound[0].lLbound;
  return S_OK;
}

// The bound is inclusive: lower bound 5 with 3 elements gives 7, and an empty array gives one less
// than its lower bound.
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* bound) {
  if (!array || !bound) return E_INVALIDARG;
  if (dimension != 1) return DISP_E_BADINDEX;
  *bound = static_cast<LONG>(std::int64_t(array->rgsabound[0].lLbound) + array->rgsabound[0].cElements - 1);
  return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt) {
  if (!array || !vt) return E_INVALIDARG;
  *vt = array->vt;
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
  if (!array || !data) return E_INVALIDARG;
  // Accesses may nest, and each needs its own SafeArrayUnaccessData.
  ++array->cLocks;
  *data = array->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) {
  if (!array || array->cLocks == 0) return E_UNEXPECTED;
  --array->cLocks;
  return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* index, void* value) {
  ULONG position = 0;
  if (!array || !index) return E_INVALIDARG;
  if (!Position(array, index, position)) return DISP_E_BADINDEX;
  // BSTRs and interfaces are passed as the value itself, everything else by address.
  const bool byValue = array->vt == VT_BSTR || array->vt == VT_UNKNOWN || array->vt == VT_DISPATCH;
  if (!value && !byValue) return E_INVALIDARG;
  // Room for the largest element type. The new value is copied here first, so a failure leaves the
  // old element in place, and storing an element's own current value works although the old one is
  // released.
  alignas(VARIANT) unsigned char fresh[sizeof(VARIANT)];
  // For strings and interfaces the address of the parameter is passed, which gives CopyElement the
  // same form as a slot holding the pointer.
  const HRESULT hr = CopyElement(array->vt, fresh, byValue ? static_cast<const void*>(&value) : value, array->cbElements);
  if (FAILED(hr)) return hr;
  void* element = ElementAt(array, position);
  ClearElement(array->vt, element);
  // A bitwise move that hands ownership to the slot, so fresh must not be cleared afterwards.
  std::memcpy(element, fresh, array->cbElements);
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* index, void* value) {
  ULONG position = 0;
  if (!array || !index || !value) return E_INVALIDARG;
  if (!Position(array, index, position)) return DISP_E_BADINDEX;
  // The caller owns the result and must free, release or clear it; whatever value held before is
  // not released.
  return CopyElement(array->vt, value, ElementAt(array, position), array->cbElements);
}
