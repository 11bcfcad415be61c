// Entry points of Mpeg4ToMjpeg.so, bound by name by the record store.
#include "Convert_MPEG4ToMJPEG.h"
#include "platform/export.h"

#include <new>

KESTRA_EXPORT_C IConvert_MPEG4ToMJPEG* CreateConvert_MPEG4ToMJPEG() {
  try {
    return new Mpeg4ToMjpeg::Convert_MPEG4ToMJPEG();
  } catch (...) {
    return nullptr;
  }
}

KESTRA_EXPORT_C void DeleteConvert_MPEG4ToMJPEG(IConvert_MPEG4ToMJPEG* converter) {
  delete converter;
}
