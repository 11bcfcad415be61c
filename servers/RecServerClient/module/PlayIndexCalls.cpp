/*
 * Turns the folder argument of the play-index calls into text and builds the BSTR paths and
 * VT_DATE values they hand back.
 */
#include "PlayIndexCalls.h"

#include "platform/com/date.h"
#include "platform/text.h"
#include "base/CDirOperation.h"

namespace RecServerClient {

std::wstring FolderOf(BSTR folder) { return platform::BstrToWide(folder); }

bool IsFolder(const std::wstring& folder) { return CDirOperation(folder, nullptr).IsDirectory(); }

BSTR RecordFilePath(BSTR folder, const std::wstring& name) {
  std::u16string path(platform::BstrView(folder));
  path += u'/';
  path += platform::WideToUtf16(name);
  path += u".dat";
  return platform::AllocBstr(path);
}

bool DateVariant(std::int64_t time, VARIANT* value) {
  DATE date = 0;
  if (!platform::Time64ToDate(time, &date)) return false;
  // Reached only once the conversion has succeeded, so a false return leaves the caller's VARIANT
  // untouched. VariantInit releases nothing the VARIANT held before.
  VariantInit(value);
  value->vt = VT_DATE;
  value->date = date;
  return true;
}

}  // namespace RecServerClient
