/*
 * Keeps a global memory block locked for as long as the shared object lives; Adopt takes the block
 * over, so even a failed lock frees it and gives an empty pointer.
 */
#include "model/CPlayRawData.h"

boost::shared_ptr<const CPlayRawData> CPlayRawData::Adopt(HGLOBAL block, int size) {
  void* data = GlobalLock(block);
  if (data == nullptr) {
    GlobalFree(block);
    return {};
  }
  try {
    return boost::shared_ptr<const CPlayRawData>(new CPlayRawData(block, data, size));
  } catch (...) {
    GlobalUnlock(block);
    GlobalFree(block);
    throw;
  }
}

CPlayRawData::~CPlayRawData() {
  GlobalUnlock(m_block);
  GlobalFree(m_block);
}
