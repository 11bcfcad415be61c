// RecordStore: the record file store's in-process COM server and its four entry points.
#include "platform/com.h"
#include "platform/export.h"
#include "recordstore/CKesReadRecordFile.h"
#include "recordstore/CKesWriteRecordFile.h"

namespace {

const platform::ComClassEntry kClasses[] = {
    platform::ComClassEntryOf<CKesReadRecordFile>(
        CLSID_KesReadRecordFile, L"KestraView.KesReadRecordFile.1", L"KestraView.KesReadRecordFile",
        L"KesReadRecordFile Class", L"Both"),
    platform::ComClassEntryOf<CKesWriteRecordFile>(
        CLSID_KesWriteRecordFile, L"KestraView.KesWriteRecordFile.1", L"KestraView.KesWriteRecordFile",
        L"KesWriteRecordFile Class", L"Both"),
};

}  // namespace

KESTRA_COM_SERVER_EXPORTS(kClasses)
