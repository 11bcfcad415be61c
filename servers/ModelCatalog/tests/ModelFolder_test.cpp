// The folders of the catalogue: the module's folder, the model folder, and its listing order.
#include <gtest/gtest.h>

#include "ModelCatalog/ModelFolder.h"
#include "ModelFiles.h"

using namespace ModelCatalog;

// A file directly under the root keeps "/" as its folder, and a bare name has none. The model
// folder ends with a separator, and the root does not get a second one.
TEST(ModelFolder, FolderOfAModuleFile) {
  EXPECT_EQ(FolderOfFile(L"/opt/kestra/KestraLib/ModelCatalog.so"), L"/opt/kestra/KestraLib");
  EXPECT_EQ(FolderOfFile(L"/ModelCatalog.so"), L"/");
  EXPECT_EQ(FolderOfFile(L"ModelCatalog.so"), L"");
  EXPECT_EQ(ModelFolderOf(L"/opt/KestraLib"), L"/opt/KestraLib/model/");
  EXPECT_EQ(ModelFolderOf(L"/"), L"/model/");
}

// Folders and other file types are listed too, so the caller has to filter. U+1F600 starts with
// the unit D83D, which is below FF21. A plain comparison of 32-bit wide characters would put it
// last.
TEST(ModelFolder, ListsEverythingInUtf16Order) {
  CModelFiles files("model-folder");
  // UTF-16 order puts a surrogate pair (U+1F600) before U+FF21, unlike code-point order.
  for (const char* name : {"b.xml", "B.xml", "a.txt", "\xEF\xBC\xA1.xml", "\xF0\x9F\x98\x80.xml",
                           "\xC3\x84.xml"})
    files.Write(name, "x");
  std::filesystem::create_directories(files.path() / "dir.xml");
  EXPECT_EQ(ListFolderSorted(files.WidePath()),
            (std::vector<std::wstring>{L"B.xml", L"a.txt", L"b.xml", L"dir.xml", L"\u00C4.xml",
                                       L"\U0001F600.xml", L"\uFF21.xml"}));
  EXPECT_TRUE(ListFolderSorted(files.Wide("absent")).empty());
  EXPECT_TRUE(ListFolderSorted(files.Wide("b.xml")).empty()) << "a file is no folder";
}

// What counts is the text after the last dot: "a.xml.bak" gives "bak". A name that is nothing but
// ".xml" still has the extension "xml".
TEST(ModelFolder, LowerCaseExtension) {
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"a.xml", L"xml"}, {L"Model.XML", L"xml"}, {L"a.b.Xml", L"xml"}, {L"noext", L""},
      {L"ends.", L""},    {L".xml", L"xml"},      {L"a.xml.bak", L"bak"}};
  for (const auto& [name, extension] : cases) EXPECT_EQ(LowerExtension(name), extension) << name;
}
