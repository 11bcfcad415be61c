/*
 * Checks the basic COM pieces: result codes, GUID text, BSTR, reference-counted objects, VARIANT
 * and SAFEARRAY. Much of it is about ownership: who holds a copy, who frees it and when an object
 * dies. CCounted makes this visible by raising a counter of the test when it is destroyed, and the
 * object and VARIANT tests check that counter after each release. Distinct pointers show that
 * strings and arrays were really copied.
 */
#include "platform/com.h"

#include "TestComServer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Hresult, BuildsAndTestsResults) {
  // The severity is bit 31, the facility starts at bit 16 and the code fills the low 16 bits.
  // 20501 is 0x5015, and with facility 4 this gives 0x80045015.
  EXPECT_EQ(MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 20501), static_cast<HRESULT>(0x80045015u));
  EXPECT_EQ(MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 29999), static_cast<HRESULT>(0x8004752Fu));
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), static_cast<HRESULT>(0x8007007Eu));
  // Zero means success and must not become a failure with code 0.
  EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
  EXPECT_EQ(HRESULT_CODE(static_cast<HRESULT>(0x80045062u)), 20578u);
  EXPECT_EQ(HRESULT_FACILITY(REGDB_E_CLASSNOTREG), FACILITY_ITF);
  // S_FALSE is 1; success is decided by the sign, not by equality with S_OK.
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
  EXPECT_TRUE(FAILED(E_FAIL));
  EXPECT_FALSE(FAILED(S_OK));
}

TEST(Guid, ParsesAndFormatsTheBracedForm) {
  // constexpr makes the parse run at compile time, so a malformed literal here cannot go
  // unnoticed.
  constexpr GUID known = platform::MakeGuid("{75B58547-3D33-4D22-B42C-329979C2BAA2}");
  EXPECT_EQ(known.Data1, 0x75B58547u);
  EXPECT_EQ(known.Data2, 0x3D33u);
  EXPECT_EQ(known.Data3, 0x4D22u);
  // The first three groups are numbers, but the last two are kept as eight bytes in the order of
  // the text.
  const BYTE tail[8] = {0xB4, 0x2C, 0x32, 0x99, 0x79, 0xC2, 0xBA, 0xA2};
  EXPECT_EQ(std::memcmp(known.Data4, tail, 8), 0);
  EXPECT_EQ(platform::FormatGuid(known), L"{75B58547-3D33-4D22-B42C-329979C2BAA2}");
  EXPECT_EQ(platform::FormatGuidUtf8(IID_IUnknown), "{00000000-0000-0000-C000-000000000046}");
  // Parsing takes lower-case digits too, while formatting writes upper case.
  EXPECT_EQ(platform::ParseGuid(std::wstring_view(L"{75b58547-3d33-4d22-b42c-329979c2baa2}")), known);
  EXPECT_EQ(platform::ParseGuid(std::string_view("{75B58547-3D33-4D22-B42C-329979C2BAA2}")), known);
  EXPECT_NE(known, GUID_NULL);
}

TEST(Guid, RefusesOtherTexts) {
  const char* bad[] = {
      "75B58547-3D33-4D22-B42C-329979C2BAA2",     // no braces
      "{75B58547-3D33-4D22-B42C-329979C2BAA}",    // short
      "{75B58547-3D33-4D22-B42C-329979C2BAA22}",  // long
      "{75B58547 3D33-4D22-B42C-329979C2BAA2}",   // no dash
      "{75B5854G-3D33-4D22-B42C-329979C2BAA2}",   // not hexadecimal
      "{75B58547-3D33-4D22-B42C329979C2BAA2-}",   // dash misplaced
      "",
  };
  for (const char* text : bad) EXPECT_FALSE(platform::ParseGuid(std::string_view(text))) << text;
  // The length and dashes are right here, so only the check of the digits can refuse it. The
  // characters lie above 0xFF and must not be cut down to a byte first.
  EXPECT_FALSE(platform::ParseGuid(std::wstring_view(L"{75B58547-3D33-4D22-B42C-329979C2BA\u0100\u0100}")));
}

TEST(Bstr, NullAndEmptyStayApart) {
  // A null BSTR has length 0 and may be freed, yet it stays distinct from an allocated empty
  // string.
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
  BSTR empty = SysAllocString(u"");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  EXPECT_EQ(empty[0], u'\0');
  SysFreeString(empty);
  // An empty view still allocates a string; only the default-constructed CBstr is null.
  platform::CBstr fromEmptyWide(std::wstring_view(L""));
  EXPECT_FALSE(fromEmptyWide.IsNull());
  EXPECT_EQ(fromEmptyWide.Length(), 0u);
  EXPECT_TRUE(platform::CBstr().IsNull());
  EXPECT_EQ(platform::BstrToWide(nullptr), L"");
}

TEST(Bstr, KeepsLengthPrefixEmbeddedNulsAndTerminator) {
  // The length is passed because a search for the terminator would stop at the embedded NUL.
  BSTR text = SysAllocStringLen(u"a\0b", 3);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 3u);
  EXPECT_EQ(SysStringByteLen(text), 6u);
  std::uint32_t prefix = 0;
  // The byte count sits in the four bytes before the text: 3 units of 2 bytes give 6. memcpy reads
  // it without aliasing the characters as an integer.
  std::memcpy(&prefix, reinterpret_cast<char*>(text) - 4, 4);
  EXPECT_EQ(prefix, 6u);
  EXPECT_EQ(text[1], u'\0');
  EXPECT_EQ(text[2], u'b');
  EXPECT_EQ(text[3], u'\0');
  SysFreeString(text);

  // With no source text the units are zeroed. The loop runs to index 4 inclusive to cover the
  // terminator as well.
  BSTR zeroed = SysAllocStringLen(nullptr, 4);
  ASSERT_NE(zeroed, nullptr);
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(zeroed[i], u'\0');
  SysFreeString(zeroed);
  // 0x80000000 units need 2^32 bytes, one more than the 32-bit prefix can hold.
  EXPECT_EQ(SysAllocStringLen(u"x", 0x80000000u), nullptr);
}

TEST(Bstr, ConvertsWideTextAsUtf16Units) {
  platform::CBstr text(std::wstring_view(L"\u65e5\U0001F600x"));
  EXPECT_EQ(text.Length(), 4u);  // one unit, a surrogate pair, one unit
  // U+1F600 lies outside the 16-bit range and becomes the pair D83D DE00.
  EXPECT_EQ(text.View(), std::u16string_view(u"\u65e5\U0001F600x"));
  EXPECT_EQ(text.ToWide(), L"\u65e5\U0001F600x");

  platform::CBstr copy = text;
  // The copy has its own allocation, as each CBstr frees the string it holds.
  EXPECT_NE(copy.Get(), text.Get());
  EXPECT_EQ(copy.View(), text.View());
  platform::CBstr moved = std::move(copy);
  // The source is left null, so the string has one owner and is freed once.
  EXPECT_TRUE(copy.IsNull());
  *moved.Receive() = SysAllocString(u"out");  // the old value is freed first
  EXPECT_EQ(moved.ToWide(), L"out");
}

// A local object that counts its own destruction.
class CCounted final : public platform::CComObject<CCounted, platform::CDispatchStub<ITestAdderEx>, ITestNamed> {
 public:
  // The counter is not owned and must outlive the object, whose destructor writes to it.
  explicit CCounted(int* destroyed) : m_destroyed(destroyed) {}
  // The comma stores the result first and then returns S_OK.
  HRESULT Add(LONG a, LONG b, LONG* sum) override { return *sum = a + b, S_OK; }
  HRESULT Echo(BSTR, BSTR*) override { return E_NOTIMPL; }
  HRESULT MakeBlock(ULONG, BYTE, ULONG*) override { return E_NOTIMPL; }
  HRESULT BlockSizeOf(IStream*, ULONG*) override { return E_NOTIMPL; }
  HRESULT LiveObjects(LONG*) override { return E_NOTIMPL; }
  HRESULT Negate(LONG value, LONG* negated) override { return *negated = -value, S_OK; }
  HRESULT Name(BSTR* name) override { return *name = nullptr, S_OK; }

 private:
  // Private, so the object cannot live on the stack or be deleted from outside; it goes when the
  // base class deletes it through the virtual destructor.
  ~CCounted() override { ++*m_destroyed; }
  int* m_destroyed;
};

TEST(ComObject, CountsReferencesAndDeletesItselfAtZero) {
  int destroyed = 0;
  ITestAdder* adder = nullptr;
  // Creation hands over one reference, which is why the next AddRef returns 2.
  ASSERT_EQ(platform::CreateComObject<CCounted>(ITestAdder::kIid, reinterpret_cast<void**>(&adder), &destroyed), S_OK);
  EXPECT_EQ(adder->AddRef(), 2u);
  EXPECT_EQ(adder->Release(), 1u);
  {
    platform::CComPtr<ITestAdder> held(adder);  // a reference of its own
    platform::CComPtr<ITestAdder> copy = held;
    platform::CComPtr<ITestAdder> moved = std::move(copy);
    EXPECT_EQ(copy.Get(), nullptr);
    // The original reference, `held` and `moved` make three, since the move took over the one of
    // `copy`; this AddRef makes four. The Release below gives it back, and the end of the block
    // drops the two smart pointers' references.
    EXPECT_EQ(adder->AddRef(), 4u);
    adder->Release();
  }
  EXPECT_EQ(destroyed, 0);
  // The last reference goes here, so `adder` must not be used afterwards.
  EXPECT_EQ(adder->Release(), 0u);
  EXPECT_EQ(destroyed, 1);
}

TEST(ComObject, AnswersEveryInterfaceOfItsBasesWithOneIdentity) {
  int destroyed = 0;
  platform::CComPtr<ITestAdderEx> adder;
  ASSERT_EQ(platform::CreateComObject<CCounted>(ITestAdderEx::kIid, adder.ReceiveVoid(), &destroyed), S_OK);

  platform::CComPtr<ITestAdder> base;
  platform::CComPtr<IDispatch> dispatch;
  platform::CComPtr<ITestNamed> named;
  platform::CComPtr<IUnknown> unknownFromAdder, unknownFromNamed;
  ASSERT_EQ(adder.QueryInterface(base), S_OK);
  ASSERT_EQ(adder.QueryInterface(dispatch), S_OK);
  ASSERT_EQ(adder.QueryInterface(named), S_OK);
  ASSERT_EQ(adder.QueryInterface(unknownFromAdder), S_OK);
  ASSERT_EQ(named.QueryInterface(unknownFromNamed), S_OK);
  // COM identity: asking for IUnknown gives the same pointer whichever interface is asked, so this
  // is the way to tell whether two interfaces belong to one object.
  EXPECT_EQ(unknownFromAdder.Get(), unknownFromNamed.Get());
  EXPECT_EQ(static_cast<ITestAdder*>(adder.Get()), base.Get());
  // ITestNamed is a separate base with its own place in the object, so its address differs from
  // that of the adder.
  EXPECT_NE(static_cast<void*>(named.Get()), static_cast<void*>(base.Get()));

  LONG value = 0;
  EXPECT_EQ(base->Add(2, 3, &value), S_OK);
  EXPECT_EQ(value, 5);
  platform::CComPtr<ITestAdderEx> back;
  ASSERT_EQ(named.QueryInterface(back), S_OK);
  EXPECT_EQ(back->Negate(4, &value), S_OK);
  EXPECT_EQ(value, -4);

  // Starts non-null to show that a refused query clears the out pointer.
  void* none = &value;
  EXPECT_EQ(adder->QueryInterface(IStream::kIid, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(adder->QueryInterface(IUnknown::kIid, nullptr), E_POINTER);

  // IDispatch's slots answer without a dispatch engine.
  UINT count = 7;
  EXPECT_EQ(dispatch->GetTypeInfoCount(&count), E_NOTIMPL);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_IUnknown, nullptr, 0, 0, nullptr), E_NOTIMPL);
  EXPECT_EQ(dispatch->Invoke(1, IID_IUnknown, 0, 0, nullptr, nullptr, nullptr, nullptr), E_NOTIMPL);

  adder.Reset();
  base.Reset();
  dispatch.Reset();
  named.Reset();
  unknownFromAdder.Reset();
  // Seven smart pointers held the object and five have let go; `unknownFromNamed` and `back` still
  // keep it alive.
  EXPECT_EQ(destroyed, 0);
  unknownFromNamed.Reset();
  back.Reset();
  EXPECT_EQ(destroyed, 1);
}

TEST(Variant, ClearFreesWhatItHoldsAndCopyIsDeep) {
  int destroyed = 0;
  VARIANT object;
  VariantInit(&object);
  EXPECT_EQ(object.vt, VT_EMPTY);
  // The pointer is filled in while the type is still VT_EMPTY. The type is set only after creation
  // succeeded, so the variant never claims an object it does not have.
  ASSERT_EQ(platform::CreateComObject<CCounted>(IUnknown::kIid, reinterpret_cast<void**>(&object.punkVal), &destroyed),
            S_OK);
  object.vt = VT_UNKNOWN;
  VARIANT copy;
  VariantInit(&copy);
  // For an object the copy is a further reference and not a second object: clearing the first
  // variant leaves it alive, and clearing the copy destroys it.
  ASSERT_EQ(VariantCopy(&copy, &object), S_OK);
  EXPECT_EQ(VariantClear(&object), S_OK);
  EXPECT_EQ(object.vt, VT_EMPTY);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(VariantClear(&copy), S_OK);
  EXPECT_EQ(destroyed, 1);

  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(u"abc");
  ASSERT_EQ(VariantCopy(&copy, &text), S_OK);
  EXPECT_EQ(copy.vt, VT_BSTR);
  // A string is duplicated, since each variant frees its own.
  EXPECT_NE(copy.bstrVal, text.bstrVal);
  EXPECT_EQ(platform::BstrView(copy.bstrVal), u"abc");
  // Copying over a value frees the old one.
  VARIANT number;
  VariantInit(&number);
  number.vt = VT_UI8;
  number.ullVal = 0xFFFFFFFFFFFFFFF0ull;
  ASSERT_EQ(VariantCopy(&copy, &number), S_OK);
  EXPECT_EQ(copy.vt, VT_UI8);
  EXPECT_EQ(copy.ullVal, 0xFFFFFFFFFFFFFFF0ull);
  VariantClear(&text);

  VARIANT bad;
  VariantInit(&bad);
  // An unknown type is refused, as there is no telling what the variant would own.
  bad.vt = 0x0FFF;
  EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
  EXPECT_EQ(VariantCopy(&copy, &bad), DISP_E_BADVARTYPE);
}

TEST(SafeArray, ListOfVariantsWithLowerBoundZero) {
  // The list form of the servers: VT_ARRAY | VT_VARIANT, lower bound 0, VT_BSTR or VT_I4 items.
  SAFEARRAY* list = SafeArrayCreateVector(VT_VARIANT, 0, 3);
  // The arguments are type, lower bound and count, so three items from 0 give an upper bound of 2.
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(SafeArrayGetDim(list), 1u);
  LONG lower = -1, upper = -1;
  EXPECT_EQ(SafeArrayGetLBound(list, 1, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(list, 1, &upper), S_OK);
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 2);
  // Dimensions count from 1 and this array has one, so 2 is out of range.
  EXPECT_EQ(SafeArrayGetUBound(list, 2, &upper), DISP_E_BADINDEX);
  VARTYPE vt = 0;
  EXPECT_EQ(SafeArrayGetVartype(list, &vt), S_OK);
  EXPECT_EQ(vt, VT_VARIANT);

  const char16_t* texts[] = {u"H264", u"MPEG4", u"JPEG"};
  for (LONG i = 0; i < 3; ++i) {
    VARIANT item;
    VariantInit(&item);
    item.vt = VT_BSTR;
    item.bstrVal = SysAllocString(texts[i]);
    ASSERT_EQ(SafeArrayPutElement(list, &i, &item), S_OK);
    VariantClear(&item);  // the array keeps its own copy
  }
  LONG outside = 3;
  VARIANT item;
  VariantInit(&item);
  EXPECT_EQ(SafeArrayPutElement(list, &outside, &item), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetElement(list, &outside, &item), DISP_E_BADINDEX);
  LONG one = 1;
  ASSERT_EQ(SafeArrayGetElement(list, &one, &item), S_OK);
  EXPECT_EQ(item.vt, VT_BSTR);
  // The item read is also a copy, which the caller clears.
  EXPECT_EQ(platform::BstrView(item.bstrVal), u"MPEG4");
  VariantClear(&item);

  // From here `held` owns the array, and clearing it at the end frees the list; no separate
  // SafeArrayDestroy may follow.
  VARIANT held;
  VariantInit(&held);
  held.vt = VT_ARRAY | VT_VARIANT;
  held.parray = list;
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &held), S_OK);
  EXPECT_NE(copy.parray, list);
  VARIANT* data = nullptr;
  // Access locks the array so that `data` stays valid. Until the matching SafeArrayUnaccessData
  // the variant cannot be cleared, and one unlock too many is an error.
  ASSERT_EQ(SafeArrayAccessData(copy.parray, reinterpret_cast<void**>(&data)), S_OK);
  EXPECT_EQ(platform::BstrView(data[2].bstrVal), u"JPEG");
  // The copy goes down to the strings inside the items, so neither array depends on the other.
  EXPECT_NE(data[2].bstrVal, static_cast<VARIANT*>(list->pvData)[2].bstrVal);
  EXPECT_EQ(VariantClear(&copy), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(copy.parray), S_OK);
  EXPECT_EQ(SafeArrayUnaccessData(copy.parray), E_UNEXPECTED);
  EXPECT_EQ(VariantClear(&copy), S_OK);
  EXPECT_EQ(VariantClear(&held), S_OK);
}

TEST(SafeArray, NumbersEmptyArraysAndRefusedTypes) {
  SAFEARRAY* numbers = SafeArrayCreateVector(VT_I4, 0, 2);
  ASSERT_NE(numbers, nullptr);
  LONG index = 1;
  LONG value = 7;
  ASSERT_EQ(SafeArrayPutElement(numbers, &index, &value), S_OK);
  LONG read = 0;
  ASSERT_EQ(SafeArrayGetElement(numbers, &index, &read), S_OK);
  EXPECT_EQ(read, 7);
  index = 0;
  // Item 0 was never written and reads 0, because a new array starts zeroed.
  ASSERT_EQ(SafeArrayGetElement(numbers, &index, &read), S_OK);
  EXPECT_EQ(read, 0);
  EXPECT_EQ(SafeArrayDestroy(numbers), S_OK);

  // With lower bound 5 and one item, 5 is the only valid index; 4 is refused below.
  SAFEARRAY* texts = SafeArrayCreateVector(VT_BSTR, 5, 1);
  ASSERT_NE(texts, nullptr);
  index = 5;
  platform::CBstr text(std::wstring_view(L"x"));
  // For VT_BSTR the string itself is passed when storing, while a number is passed by address.
  // Reading takes the address of a BSTR and returns a copy for the caller to free.
  ASSERT_EQ(SafeArrayPutElement(texts, &index, text.Get()), S_OK);
  BSTR got = nullptr;
  ASSERT_EQ(SafeArrayGetElement(texts, &index, &got), S_OK);
  EXPECT_NE(got, text.Get());
  EXPECT_EQ(platform::BstrView(got), u"x");
  SysFreeString(got);
  index = 4;
  EXPECT_EQ(SafeArrayGetElement(texts, &index, &got), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayDestroy(texts), S_OK);

  SAFEARRAY* empty = SafeArrayCreateVector(VT_VARIANT, 0, 0);
  ASSERT_NE(empty, nullptr);
  LONG upper = 0;
  // The upper bound is lower + count - 1, so an empty array from 0 gives -1.
  EXPECT_EQ(SafeArrayGetUBound(empty, 1, &upper), S_OK);
  EXPECT_EQ(upper, -1);
  EXPECT_EQ(SafeArrayDestroy(empty), S_OK);
  EXPECT_EQ(SafeArrayCreateVector(VT_EMPTY, 0, 1), nullptr);
}

}  // namespace
