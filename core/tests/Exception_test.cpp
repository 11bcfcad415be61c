/*
 * Checks the exception family from construction to copying. A constructor takes revision, file,
 * line and message, stores bounded copies of the texts, and derives a narrow UTF-8 message for
 * what() from the wide one. Logic errors also append a location tag to the wide message, and the
 * Windows error class builds its message from an error code. The later tests follow these fields
 * through Clone, copying and catching by base class. Tables of cases with factories let one loop
 * run over many concrete classes.
 */
#include "KestraLib/Exception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

using namespace KestraLib;

// The class line names nested classes with their enclosing scope, as the live-taker
// interface's own logic errors are.
struct CTakerScope {
  // Inherits the constructors but overrides Clone, because the inherited one would return a plain
  // CException_LogicError.
  class CException_Nested : public CException_LogicError {
   public:
    using CException_LogicError::CException_LogicError;
    std::unique_ptr<CException> Clone() const override { return std::make_unique<CException_Nested>(*this); }
  };
};

namespace {

using Factory = std::function<std::unique_ptr<CException>()>;

template <class T>
Factory Make(const char* revision, const char* file, int line, const wchar_t* message) {
  // The lambda captures the pointers, not the texts, so the arguments must outlive the factory.
  // String literals do. Each call builds a new exception with the same fields.
  return [=] { return std::make_unique<T>(revision, file, line, message); };
}

// One case of every family: the description is four lines, and neither the revision nor the
// error type and code appear in it.
TEST(Exception, DescriptionOfEveryFamily) {
  struct Case {
    Factory make;
    std::wstring description;
  };
  const Case cases[] = {
      {Make<CException_LogicError>("$Rev: 1966 $", ".\\KeyValueList.cpp", 32, L"Port"),
       L"File: .\\KeyValueList.cpp\nLine: 32\nException: class KestraLib::CException_LogicError\nPort(Keui-32)\n"},
      {Make<CException_UserDataError>("$Rev: 2325 $", "./KestraLib_TimeStamp.cpp", 61, L"Bad Year."),
       L"File: ./KestraLib_TimeStamp.cpp\nLine: 61\nException: class KestraLib::CException_UserDataError\n"
       L"Bad Year.\n"},
      {Make<CException_NetworkError>("$Rev: 7 $", ".\\Socket.cpp", -1, L"Connection lost"),
       L"File: .\\Socket.cpp\nLine: -1\nException: class KestraLib::CException_NetworkError\nConnection lost\n"},
      {Make<CException_FatalSystemError>(nullptr, "./KestraLib_WorkerThread.cpp", 90, L"Fail CreateEvent."),
       L"File: ./KestraLib_WorkerThread.cpp\nLine: 90\nException: class KestraLib::CException_FatalSystemError\n"
       L"Fail CreateEvent.\n"},
      {[] { return std::unique_ptr<CException>(new CExceptionWindowsApi(6, 127)); },
       L"File: ./KestraLib_WorkerThread.cpp\nLine: 127\nException: class KestraLib::CExceptionWindowsApi\n"
       L"Bad file descriptor\n(Keoe-127)\n"},
  };
  for (const Case& c : cases) {
    auto e = c.make();
    // Set to values that would be easy to spot, so the comparison fails if either reaches the
    // description.
    e->SetErrorType(3);
    e->SetErrorCode(10060);
    EXPECT_EQ(e->GetDescription(), c.description);
  }
}

TEST(Exception, DescriptionSpellsTheQualifiedName) {
  // With a null message the logic family still adds its tag, here to the default text.
  const CTakerScope::CException_Nested e("$Rev: 3477 $", ".\\BinaryTakerLive.cpp", 82, nullptr);
  EXPECT_EQ(e.GetDescription(),
            L"File: .\\BinaryTakerLive.cpp\nLine: 82\nException: class CTakerScope::CException_Nested\n"
            L"Unknown Exception(Biai-82)\n");
}

// The expected tags take the first two letters of the file stem, the one at half its length and
// the third from the end. KeyValueList has 12 letters, so indexes 0, 1, 6 and 9 give K, e, u and
// i. With five letters both later indexes are 2, hence "abcc". Shorter stems fall back to the
// start of the whole path.
TEST(Exception, LocationTagOfTheLogicFamily) {
  struct Case {
    const char* file;
    int line;
    const wchar_t* tag;
  };
  const Case cases[] = {
      {".\\BinaryTakerLive.cpp", 187, L"(Biai-187)"},
      {".\\KeyValueList.cpp", 32, L"(Keui-32)"},
      {"", -1, L"(--1)"},
      {"KeyValueList.cpp", 32, L"(-32)"},  // no separator: no letters
      {"./KeyValueList.cpp", 32, L"(Keui-32)"},
      {"/work/core/src/KeyValueList.cpp", 32, L"(Keui-32)"},
      {"c:\\work/src\\KeyValueList.cpp", 32, L"(Keui-32)"},  // the last separator of either kind
      {".\\src/KeyValueList.cpp", 32, L"(Keui-32)"},
      {".\\Abcd.cpp", 5, L"(.\\-5)"},  // stem of four letters: the text's first two characters
      {"./abcde.cpp", 5, L"(abcc-5)"},  // stem of five: the name's letters
      {".\\Ab.cpp", 7, L"(.\\-7)"},
      {".\\A.cpp", 7, L"(.-7)"},  // n below 2: the first character only
      {".\\a", 0, L"(.-0)"},
      {"\\", 1, L"(\\-1)"},
      {".\\KeyValueList.cpp", -2147483647 - 1, L"(Keui--2147483648)"},
  };
  // Only file and line vary. The dash before the number is fixed, so a negative line shows two
  // dashes, as in "(--1)".
  for (const Case& c : cases) {
    const CException_LogicError e("$Rev: 1 $", c.file, c.line, L"abc");
    EXPECT_EQ(std::wstring(e.GetWideMessage()), std::wstring(L"abc") + c.tag) << c.file;
  }
}

TEST(Exception, TagReachesOnlyTheWideMessage) {
  const CException_LogicError logic("$Rev: 1966 $", ".\\KeyValueList.cpp", 32, L"abc");
  EXPECT_STREQ(logic.GetWideMessage(), L"abc(Keui-32)");
  // The narrow text is made from the message without the tag, so code that needs the location must
  // use the wide one.
  EXPECT_STREQ(logic.what(), "abc");

  const CException_NetworkError network("$Rev: 1966 $", ".\\KeyValueList.cpp", 32, L"abc");
  EXPECT_STREQ(network.GetWideMessage(), L"abc");

  // A null file gives no tag at all, unlike an empty file name, which still gets a tag without
  // letters.
  const CException_LogicError noFile("$Rev: 1 $", nullptr, 12, L"abc");
  EXPECT_STREQ(noFile.GetWideMessage(), L"abc");
  EXPECT_STREQ(noFile.GetFile(), "");
}

TEST(Exception, MissingTextsAndFreshCodes) {
  const CException_CameraError e(nullptr, "./x.cpp", 4, nullptr);
  // Null texts are replaced by defaults, so the getters can be used without null checks.
  EXPECT_STREQ(e.GetRevision(), "Unknown Revision");
  EXPECT_STREQ(e.GetWideMessage(), L"Unknown Exception");
  EXPECT_STREQ(e.what(), "Unknown Exception");
  EXPECT_EQ(e.GetLine(), 4);
  // Type and code start at -1 until a setter is called.
  EXPECT_EQ(e.GetErrorType(), -1);
  EXPECT_EQ(e.GetErrorCode(), -1);
}

// Limits count UTF-16 units for wide texts and bytes for narrow ones; a cut never splits a
// character.
TEST(Exception, TextsAreCutAt511Units) {
  // The two limits apply separately, so the kept lengths can differ for the same message. The
  // camera symbol takes two units and four bytes: 255 of them fill 510 units, but only 127 fit, as
  // 508 bytes. A 510-letter message followed by one symbol loses the symbol in both forms.
  struct Case {
    std::wstring message;
    std::size_t wideKept;    // characters
    std::size_t narrowKept;  // bytes
  };
  const Case cases[] = {
      {std::wstring(600, L'x'), 511, 511},
      {std::wstring(600, L'\u00e9'), 511, 510},       // two bytes each: 255 characters fit
      {std::wstring(600, L'\u65e5'), 511, 510},       // three bytes each: 170 characters fit
      {std::wstring(300, L'\U0001F3A5'), 255, 508},   // two units and four bytes each
      {std::wstring(510, L'x') + L"\U0001F3A5", 510, 510},
  };
  for (const Case& c : cases) {
    const CException_NetworkError e("$Rev: 1 $", "./x.cpp", 1, c.message.c_str());
    // wcslen counts wchar_t elements, and here one element holds a whole character, so 255 symbols
    // count as 255 although they use 510 units.
    EXPECT_EQ(std::wcslen(e.GetWideMessage()), c.wideKept);
    EXPECT_EQ(std::wstring(e.GetWideMessage()), c.message.substr(0, c.wideKept));
    EXPECT_EQ(std::strlen(e.what()), c.narrowKept);
    // Converting back proves that the cut text is still valid UTF-8 and a prefix of the message.
    EXPECT_EQ(NarrowToWide(e.what()), c.message.substr(0, NarrowToWide(e.what()).size()));
    // Needed because a failed conversion gives an empty string, which would match the empty prefix
    // above.
    EXPECT_FALSE(NarrowToWide(e.what()).empty());
  }

  const std::string longFile(600, 'f');
  const CException_NetworkError e(longFile.c_str(), longFile.c_str(), 1, nullptr);
  // File and revision have the same limit of 511 bytes as the message.
  EXPECT_EQ(std::strlen(e.GetFile()), 511u);
  EXPECT_EQ(std::strlen(e.GetRevision()), 511u);
}

// The tag is nine characters long. After 502 letters it just fits, 502 + 9 = 511; after 503 the
// closing bracket is lost, and after 509 only two characters remain.
TEST(Exception, TagIsCutWithTheMessage) {
  struct Case {
    std::size_t length;
    std::wstring tail;
  };
  const Case cases[] = {
      {509, L"(K"},
      {511, L""},
      {500, L"(Keui-32)"},
      {502, L"(Keui-32)"},
      {503, L"(Keui-32"},
  };
  for (const Case& c : cases) {
    const std::wstring message(c.length, L'm');
    const CException_LogicError e("$Rev: 1 $", ".\\KeyValueList.cpp", 32, message.c_str());
    EXPECT_EQ(std::wstring(e.GetWideMessage()), message + c.tail) << c.length;
    // The narrow message has no tag, so it keeps its full length in all these cases.
    EXPECT_EQ(std::string(e.what()), std::string(c.length, 'm'));
  }
}

TEST(Exception, UnconvertibleMessageLeavesWhatEmpty) {
  // A lone surrogate has no UTF-8 form. The whole narrow text is then dropped, even the valid
  // letters around it, while the wide message and the description keep everything.
  const wchar_t message[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
  const CException_UserDataError e("$Rev: 1 $", "./x.cpp", 9, message);
  EXPECT_STREQ(e.what(), "");
  EXPECT_STREQ(e.GetWideMessage(), message);
  EXPECT_EQ(e.GetDescription(),
            std::wstring(L"File: ./x.cpp\nLine: 9\nException: class KestraLib::CException_UserDataError\n") + message +
                L"\n");
}

TEST(Exception, NarrowMessageIsUtf8) {
  const CException_InstallDataError e("$Rev: 1 $", "./x.cpp", 9, L"\u30ab\u30e1\u30e9 caf\u00e9");
  EXPECT_STREQ(e.what(), "\xe3\x82\xab\xe3\x83\xa1\xe3\x83\xa9 caf\xc3\xa9");
}

TEST(Exception, ConversionsRejectWhatTheyCannotConvert) {
  EXPECT_EQ(WideToNarrow(L"a\u00e9\U0001F3A5"), "a\xc3\xa9\xf0\x9f\x8e\xa5");
  EXPECT_EQ(NarrowToWide("a\xc3\xa9\xf0\x9f\x8e\xa5"), L"a\u00e9\U0001F3A5");
  // One above U+10FFFF, the highest code point.
  EXPECT_EQ(WideToNarrow(std::wstring(1, static_cast<wchar_t>(0x110000))), "");
  // In order: a cut sequence, an overlong form, an encoded surrogate, a stray continuation byte
  // and a value above U+10FFFF. One bad byte rejects the whole text, so the valid "a" is not
  // returned either.
  for (const char* bad : {"\xc3", "\xc0\xaf", "\xed\xa0\x80", "a\x80", "\xf4\x90\x80\x80"})
    EXPECT_EQ(NarrowToWide(bad), L"") << bad;
  // Empty input also gives empty output, so the result alone cannot tell a failure from an empty
  // text.
  EXPECT_EQ(NarrowToWide(""), L"");
}

TEST(Exception, CopyRoutinesTerminate) {
  // The routines need room for 511 characters plus the terminator. Filling the buffer with 'z'
  // first makes a missing terminator show.
  char narrow[512];
  std::memset(narrow, 'z', sizeof narrow);
  CopyText511(nullptr, narrow);
  EXPECT_STREQ(narrow, "");
  CopyText511(std::string(700, 'q').c_str(), narrow);
  EXPECT_EQ(std::string(narrow), std::string(511, 'q'));

  wchar_t wide[512];
  CopyWideText511(L"abc", wide);
  // Appending respects what is already there: 3 + 508 = 511. A further append to the full buffer
  // changes nothing.
  AppendWideText511(std::wstring(600, L'd').c_str(), wide);
  EXPECT_EQ(std::wstring(wide), L"abc" + std::wstring(508, L'd'));
  AppendWideText511(L"more", wide);
  EXPECT_EQ(std::wcslen(wide), 511u);
  CopyWideText511(nullptr, wide);
  EXPECT_STREQ(wide, L"");
}

// Every concrete class clones into its own class with every field; the family tree decides
// what a catcher of a base class receives.
TEST(Exception, CloneKeepsClassAndFieldsAndFamiliesCatch) {
  // The flags say which base classes the exception must convert to. Retryable and fatal are
  // separate branches below the system errors, so no case sets both.
  struct Case {
    Factory make;
    bool logic, data, system, retryable, fatal;
  };
  const char* r = "$Rev: 5 $";
  const char* f = ".\\Some.cpp";
  const Case cases[] = {
      {Make<CException_LogicError>(r, f, 1, L"m"), true, false, false, false, false},
      {[] { return std::unique_ptr<CException>(new CExceptionWindowsApi(5, 2)); }, true, false, false, false, false},
      {Make<CException_CameraDataError>(r, f, 3, L"m"), false, true, false, false, false},
      {Make<CException_InstallDataError>(r, f, 4, L"m"), false, true, false, false, false},
      {Make<CException_UserDataError>(r, f, 5, L"m"), false, true, false, false, false},
      {Make<CException_CameraError>(r, f, 6, L"m"), false, false, true, true, false},
      {Make<CException_NetworkError>(r, f, 7, L"m"), false, false, true, true, false},
      {Make<CException_SystemOverloadError>(r, f, 8, L"m"), false, false, true, true, false},
      {Make<CException_SystemTemporaryError>(r, f, 9, L"m"), false, false, true, true, false},
      {Make<CException_FatalSystemError>(r, f, 10, L"m"), false, false, true, false, true},
      {Make<CException_FileSystemError>(r, f, 11, L"m"), false, false, true, false, true},
      {Make<CException_SoftwareSystemError>(r, f, 12, L"m"), false, false, true, false, true},
  };
  for (const Case& c : cases) {
    auto original = c.make();
    original->SetErrorType(2);
    original->SetErrorCode(401);
    const std::unique_ptr<CException> clone = original->Clone();
    // Destroyed before the checks, so a clone that pointed into the original would be reading
    // freed memory.
    original.reset();  // the clone owns all its texts
    // Built again from the same factory to serve as the reference, since the original is gone. It
    // lacks the type and code set above, so those are compared with literals.
    const auto expected = c.make();
    SCOPED_TRACE(typeid(*expected).name());
    EXPECT_EQ(typeid(*clone), typeid(*expected));
    EXPECT_STREQ(clone->GetFile(), expected->GetFile());
    EXPECT_STREQ(clone->GetRevision(), expected->GetRevision());
    EXPECT_STREQ(clone->GetWideMessage(), expected->GetWideMessage());
    EXPECT_STREQ(clone->what(), expected->what());
    EXPECT_EQ(clone->GetLine(), expected->GetLine());
    EXPECT_EQ(clone->GetErrorType(), 2);
    EXPECT_EQ(clone->GetErrorCode(), 401);

    // The casts start from the root class, as a catcher holding only a base reference would.
    const CException* e = clone.get();
    EXPECT_EQ(dynamic_cast<const CException_LogicError*>(e) != nullptr, c.logic);
    EXPECT_EQ(dynamic_cast<const CException_DataError*>(e) != nullptr, c.data);
    EXPECT_EQ(dynamic_cast<const CException_SystemError*>(e) != nullptr, c.system);
    EXPECT_EQ(dynamic_cast<const CException_RetryableSystemError*>(e) != nullptr, c.retryable);
    EXPECT_EQ(dynamic_cast<const CException_FatalSystemError*>(e) != nullptr, c.fatal);
  }
}

TEST(Exception, WindowsApiKeepsItsCode) {
  const CExceptionWindowsApi original(10060, "./AudioOutThread.cpp", 284, "$Rev: 1257 $");
  EXPECT_EQ(original.GetWindowsErrorCode(), 10060u);
  EXPECT_STREQ(original.GetRevision(), "$Rev: 1257 $");
  // The system text comes first, then a line break and the tag. AudioOutThread has 14 letters, so
  // indexes 7 and 11 supply t and e.
  EXPECT_STREQ(original.GetWideMessage(), L"Connection timed out\n(Aute-284)");

  const auto clone = original.Clone();
  const auto* api = dynamic_cast<const CExceptionWindowsApi*>(clone.get());
  // Stops here if the clone lost its class, because the next lines dereference the pointer.
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->GetWindowsErrorCode(), 10060u);
  EXPECT_STREQ(api->GetWideMessage(), original.GetWideMessage());

  const CExceptionWindowsApi copy(original);
  EXPECT_EQ(copy.GetWindowsErrorCode(), 10060u);

  // The two-argument form takes a code and a line, and fills in its own file and revision.
  const CExceptionWindowsApi worker(87, 159);
  EXPECT_STREQ(worker.GetRevision(), "$Rev: 1966 $");
  EXPECT_STREQ(worker.GetFile(), "./KestraLib_WorkerThread.cpp");
  EXPECT_STREQ(worker.GetWideMessage(), L"Invalid argument\n(Keoe-159)");
}

TEST(Exception, WindowsApiWithoutSystemText) {
  // 0xDEAD is 57005 in decimal, the form used in the fallback text. FormatSystemMessage itself
  // returns an empty string, so the fallback is added by the exception.
  const CExceptionWindowsApi e(0xDEADu, 127);
  EXPECT_STREQ(e.GetWideMessage(), L"Unknown system error 57005.\n(Keoe-127)");
  EXPECT_EQ(FormatSystemMessage(0xDEADu), L"");
}

TEST(Exception, CaughtByFamilyAndCopiedFlat) {
  try {
    throw CException_SystemTemporaryError("$Rev: 1 $", "./x.cpp", 3, L"clock changed");
  } catch (const CException_RetryableSystemError& e) {
    // Copying needs the concrete type, so the base reference is cast down first; a wrong type
    // would throw std::bad_cast.
    const CException_SystemTemporaryError copy(dynamic_cast<const CException_SystemTemporaryError&>(e));
    EXPECT_STREQ(copy.GetWideMessage(), L"clock changed");
    // This compares the two addresses, not the characters.
    EXPECT_NE(copy.GetWideMessage(), e.GetWideMessage());  // own buffers
    return;
  }
  ADD_FAILURE() << "not caught by its family";
}

}  // namespace
