// VARIANT and one-dimensional SAFEARRAY, with the types the servers exchange: empty, 16-,
// 32- and 64-bit integers, booleans, doubles, dates (as doubles), BSTR texts, interface
// pointers, and arrays (VT_ARRAY | element type) with their lower bound.
// A VARIANT owns what it holds: VariantClear frees a BSTR, releases an interface and
// destroys an array; VariantCopy copies deeply. VT_BYREF values are never owned.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
using DATE = double;

inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R8 = 5,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};

// Only one-dimensional arrays are made here (cDims is 1).
struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
  VARTYPE vt;  // element type
};

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    ULONGLONG ullVal;
    LONG lVal;
    ULONG ulVal;
    SHORT iVal;
    USHORT uiVal;
    signed char cVal;
    BYTE bVal;
    std::int32_t intVal;
    std::uint32_t uintVal;
    VARIANT_BOOL boolVal;
    HRESULT scode;
    double dblVal;
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SAFEARRAY* parray;
    void* byref;
  };
};

using VARIANTARG = VARIANT;

void VariantInit(VARIANT* v);
// Frees what v holds and leaves it VT_EMPTY; DISP_E_BADVARTYPE for a type not listed above.
HRESULT VariantClear(VARIANT* v);
// Clears destination, then copies source into it deeply (a new BSTR, an added reference,
// a copied array).
HRESULT VariantCopy(VARIANT* destination, const VARIANT* source);

// A vector of count elements of type vt (VT_VARIANT, VT_BSTR, VT_UNKNOWN, VT_DISPATCH or a
// number type), zero-filled, indexed from lowerBound; null for another type or no memory.
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count);
// Frees every element and the array; DISP_E_ARRAYISLOCKED while the data is accessed.
HRESULT SafeArrayDestroy(SAFEARRAY* array);
HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** copy);
UINT SafeArrayGetDim(SAFEARRAY* array);
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* bound);
HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
// The element data (cLocks counts the accesses).
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
// Copy one element in or out (deeply: BSTRs are copied, interfaces referenced, VARIANTs
// copied). index points at one LONG; DISP_E_BADINDEX outside the bounds.
HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* index, void* value);
HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* index, void* value);
