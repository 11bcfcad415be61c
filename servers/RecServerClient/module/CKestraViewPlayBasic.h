// KestraViewPlayBasic: the basic record files of a folder through basicIndex.dat. Holds no
// state between calls: every call builds the folder's index afresh (and writes the index file
// when the folder has none).
#pragma once

#include "RecServerClient/RecServerClientInterfaces.h"

namespace RecServerClient {

class CKestraViewPlayBasic
    : public platform::CComObject<CKestraViewPlayBasic,
                                  platform::CDispatchStub<IKestraViewPlayBasic>> {
 public:
  HRESULT GetFileInfo(BSTR folderFullPath, LONG index, BSTR* fullPath, VARIANT* startTime,
                      VARIANT* endTime, LONG* result) override;
  HRESULT GetFileCount(BSTR folderFullPath, LONG* fileCount) override;
  HRESULT GetIndex(BSTR folderFullPath, VARIANT searchTime, LONG* index) override;
  HRESULT ClearCache(BSTR folderFullPath, LONG* result) override;
};

}  // namespace RecServerClient
