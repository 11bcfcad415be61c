// A small in-process server for the tests of the COM layer: one class answering two dual
// interfaces and one plain interface, registered under two class ids.
#include "TestComServer.h"

#include <atomic>
#include <cstring>

namespace {

// Counts the CTestAdder objects alive, under both class ids together. It is atomic because objects
// may be made and released on different threads.
std::atomic<LONG> g_live{0};

class CTestAdder final
    : public platform::CComObject<CTestAdder, platform::CDispatchStub<ITestAdderEx>, ITestNamed> {
 public:
  CTestAdder() { ++g_live; }

  HRESULT Add(LONG a, LONG b, LONG* sum) override {
    if (!sum) return E_POINTER;
    *sum = a + b;
    return S_OK;
  }

  // SysStringLen reads the stored length, so zeros inside the text are copied along.
  HRESULT Echo(BSTR text, BSTR* copy) override {
    if (!copy) return E_POINTER;
    *copy = text ? SysAllocStringLen(text, SysStringLen(text)) : nullptr;
    return S_OK;
  }

  HRESULT MakeBlock(ULONG size, BYTE fill, ULONG* block) override {
    if (!block) return E_POINTER;
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!handle) return E_OUTOFMEMORY;
    // The block is movable, so its address comes from GlobalLock and holds until the unlock.
    std::memset(GlobalLock(handle), fill, size);
    GlobalUnlock(handle);
    *block = platform::HGlobalToValue(handle);
    return S_OK;
  }

  HRESULT BlockSizeOf(IStream* stream, ULONG* size) override {
    if (!size) return E_POINTER;
    HGLOBAL handle = nullptr;
    // A stream that is not over global memory fails here; its result is passed on and size stays
    // unwritten.
    const HRESULT hr = GetHGlobalFromStream(stream, &handle);
    if (FAILED(hr)) return hr;
    *size = ULONG(GlobalSize(handle));
    return S_OK;
  }

  HRESULT LiveObjects(LONG* count) override {
    if (!count) return E_POINTER;
    *count = g_live;
    return S_OK;
  }

  HRESULT Negate(LONG value, LONG* negated) override {
    if (!negated) return E_POINTER;
    *negated = -value;
    return S_OK;
  }

  HRESULT Name(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = platform::AllocBstr(std::wstring_view(L"TestAdder \u00e9\u65e5"));
    return *name ? S_OK : E_OUTOFMEMORY;
  }

 private:
  // Private, so objects end through their reference count and cannot live on the stack.
  ~CTestAdder() override { --g_live; }
};

// One C++ class stands behind both ids. They differ in threading model, and the second has no
// ProgID.
const platform::ComClassEntry kClasses[] = {
    platform::ComClassEntryOf<CTestAdder>(CLSID_TestAdder, L"Kestra.TestAdder.1", L"Kestra.TestAdder",
                                          L"TestAdder Class", L"Both"),
    platform::ComClassEntryOf<CTestAdder>(CLSID_TestAdderApartment, L"", L"", L"TestAdder Apartment Class",
                                          L"Apartment"),
};

}  // namespace

KESTRA_COM_SERVER_EXPORTS(kClasses)
