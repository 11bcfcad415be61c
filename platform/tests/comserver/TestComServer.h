// Interfaces and class ids of the test server module, shared by the module and the tests.
#pragma once

#include "platform/com.h"

inline constexpr CLSID CLSID_TestAdder = platform::MakeGuid("{791D3D1C-0AD2-4B00-8453-5BAF6D7636FD}");
inline constexpr CLSID CLSID_TestAdderApartment = platform::MakeGuid("{6AFC639B-66FA-421B-AD39-46827C84FD75}");

struct ITestAdder : IDispatch {
  static constexpr IID kIid = platform::MakeGuid("{0EAD7E65-59C8-481A-BEBD-D1E3B73B9B3E}");
  using BaseInterface = IDispatch;
  virtual HRESULT Add(LONG a, LONG b, LONG* sum) = 0;
  // Gives back a copy of text: null stays null, empty stays empty.
  virtual HRESULT Echo(BSTR text, BSTR* copy) = 0;
  // A global-memory block of size bytes of fill, made by the module; the caller frees it.
  virtual HRESULT MakeBlock(ULONG size, BYTE fill, ULONG* block) = 0;
  // The size of the block under a stream that the caller made.
  virtual HRESULT BlockSizeOf(IStream* stream, ULONG* size) = 0;
  // Objects of the module alive now (the module's DllCanUnloadNow counts them).
  virtual HRESULT LiveObjects(LONG* count) = 0;

 protected:
  ~ITestAdder() = default;
};

struct ITestAdderEx : ITestAdder {
  static constexpr IID kIid = platform::MakeGuid("{2F838DA8-1490-4547-880C-6F9D77B1FD7D}");
  using BaseInterface = ITestAdder;
  virtual HRESULT Negate(LONG value, LONG* negated) = 0;

 protected:
  ~ITestAdderEx() = default;
};

// A second, unrelated interface of the same object.
struct ITestNamed : IUnknown {
  static constexpr IID kIid = platform::MakeGuid("{C5E1A7B0-3D6F-4E2A-9B1C-7A8D9E0F1B2C}");
  using BaseInterface = IUnknown;
  virtual HRESULT Name(BSTR* name) = 0;

 protected:
  ~ITestNamed() = default;
};
