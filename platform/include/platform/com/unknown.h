// The component object basics: IUnknown (reference counting and QueryInterface),
// IClassFactory, IDispatch, and our helpers to implement and hold them.
//
// An interface is a struct of pure virtual methods that names its id and its base:
//
//   struct IKesFoo : IDispatch {
//     static constexpr IID kIid = platform::MakeGuid("{...}");
//     using BaseInterface = IDispatch;
//     virtual HRESULT getBar(ULONG* bar) = 0;
//   };
//
// Interfaces have no virtual destructor: objects are released through Release, never
// deleted through an interface, and a destructor slot would break the method order that
// callers rely on (IUnknown's three, then IDispatch's four, then the interface's own).
// A class implements them with platform::CComObject:
//
//   class CKesFoo : public platform::CComObject<CKesFoo, platform::CDispatchStub<IKesFoo>> {...};
//
// CComObject answers QueryInterface for each base interface and every interface it derives
// from (through BaseInterface), IUnknown included, and keeps an atomic reference count; the
// object deletes itself when the count drops to zero.
#pragma once

#include "platform/com/guid.h"
#include "platform/export.h"

#include <atomic>
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

struct VARIANT;
struct ITypeInfo;
struct DISPPARAMS;
struct EXCEPINFO;

struct KESTRA_VISIBLE IUnknown {
  static constexpr IID kIid = platform::MakeGuid("{00000000-0000-0000-C000-000000000046}");
  virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

struct KESTRA_VISIBLE IClassFactory : IUnknown {
  static constexpr IID kIid = platform::MakeGuid("{00000001-0000-0000-C000-000000000046}");
  using BaseInterface = IUnknown;
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// The automation interface. No dispatch engine exists here: dual interfaces derive from it so
// that their own methods follow its four, and implement it with platform::CDispatchStub.
struct KESTRA_VISIBLE IDispatch : IUnknown {
  static constexpr IID kIid = platform::MakeGuid("{00020400-0000-0000-C000-000000000046}");
  using BaseInterface = IUnknown;
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) = 0;
  virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale,
                                DISPID* ids) = 0;
  virtual HRESULT Invoke(DISPID id, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* exception, UINT* argumentError) = 0;

 protected:
  ~IDispatch() = default;
};

inline constexpr IID IID_IUnknown = IUnknown::kIid;
inline constexpr IID IID_IClassFactory = IClassFactory::kIid;
inline constexpr IID IID_IDispatch = IDispatch::kIid;

namespace platform {

// The id of an interface type (what __uuidof gives elsewhere).
template <class I>
constexpr const IID& IidOf() {
  return I::kIid;
}

// IDispatch's four methods as stubs answering E_NOTIMPL, above the dual interface I.
template <class I>
class CDispatchStub : public I {
 public:
  using Interface = I;
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return E_NOTIMPL;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

 protected:
  ~CDispatchStub() = default;
};

namespace detail {
// Count of live objects and server locks of the module that holds this copy of the platform
// layer (each module links its own copy): DllCanUnloadNow answers from it.
void ModuleAddRef();
void ModuleRelease();

template <class B, class = void>
struct InterfaceOf {
  using type = B;
};
template <class B>
struct InterfaceOf<B, std::void_t<typename B::Interface>> {
  using type = typename B::Interface;
};

// Answers riid when it is I or one of the interfaces I derives from.
template <class I>
bool FindInterface(I* self, REFIID riid, void** object) {
  if (riid == I::kIid) {
    *object = self;
    return true;
  }
  if constexpr (std::is_same_v<I, IUnknown>) {
    return false;
  } else {
    using Base = typename I::BaseInterface;
    static_assert(std::is_base_of_v<Base, I> && !std::is_same_v<Base, I>,
                  "BaseInterface must name the interface's direct base");
    return FindInterface<Base>(static_cast<Base*>(self), riid, object);
  }
}
}  // namespace detail

template <class Derived, class... Bases>
class CComObject : public Bases... {
  static_assert(sizeof...(Bases) > 0, "a COM object implements at least one interface");

 public:
  CComObject(const CComObject&) = delete;
  CComObject& operator=(const CComObject&) = delete;

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    const bool found =
        (detail::FindInterface<typename detail::InterfaceOf<Bases>::type>(
             static_cast<typename detail::InterfaceOf<Bases>::type*>(static_cast<Bases*>(this)),
             riid, object) ||
         ...);
    if (!found) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return m_references.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release() override {
    const ULONG left = m_references.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  CComObject() { detail::ModuleAddRef(); }
  virtual ~CComObject() { detail::ModuleRelease(); }

 private:
  std::atomic<ULONG> m_references{0};
};

// An owning interface pointer: holds one reference and releases it when it goes.
template <class T>
class CComPtr {
 public:
  CComPtr() = default;
  CComPtr(std::nullptr_t) {}
  CComPtr(T* p) : m_p(p) {  // takes a reference of its own
    if (m_p) m_p->AddRef();
  }
  CComPtr(const CComPtr& other) : CComPtr(other.m_p) {}
  CComPtr(CComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
  CComPtr& operator=(CComPtr other) noexcept {
    std::swap(m_p, other.m_p);
    return *this;
  }
  ~CComPtr() { Reset(); }

  T* operator->() const { return m_p; }
  operator T*() const { return m_p; }
  T* Get() const { return m_p; }

  // Releases the held pointer and gives the address for an out parameter that hands over
  // a reference (CoCreateInstance, QueryInterface, getModelInfo...).
  T** Receive() {
    Reset();
    return &m_p;
  }
  void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }

  // Takes over a reference without adding one; Detach hands it back.
  void Attach(T* p) {
    Reset();
    m_p = p;
  }
  T* Detach() { return std::exchange(m_p, nullptr); }
  void Reset() {
    if (T* p = std::exchange(m_p, nullptr)) p->Release();
  }

  template <class U>
  HRESULT QueryInterface(CComPtr<U>& out) const {
    if (!m_p) return E_POINTER;
    return m_p->QueryInterface(U::kIid, out.ReceiveVoid());
  }

 private:
  T* m_p = nullptr;
};

// A new object of class T (a CComObject) made with args, asked for riid.
template <class T, class... Args>
HRESULT CreateComObject(REFIID riid, void** object, Args&&... args) {
  if (!object) return E_POINTER;
  *object = nullptr;
  T* created = nullptr;
  try {
    created = new T(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
  created->AddRef();
  const HRESULT hr = created->QueryInterface(riid, object);
  created->Release();
  return hr;
}

}  // namespace platform
