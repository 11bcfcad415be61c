// The raw bytes of a record file as the record store hands them out: read once into a global
// block, then held locked and never changed. Shared by reference count between the frame
// drawer that read them and every play-data object made from them, so the bytes stay valid as
// long as any holder lives.
#pragma once

#include "platform/com/hglobal.h"

#include <boost/shared_ptr.hpp>

class CPlayRawData {
 public:
  // Takes over the block and keeps it locked; the block is freed with the last holder.
  static boost::shared_ptr<const CPlayRawData> Adopt(HGLOBAL block, int size);
  ~CPlayRawData();
  CPlayRawData(const CPlayRawData&) = delete;
  CPlayRawData& operator=(const CPlayRawData&) = delete;

  const void* Data() const { return m_data; }
  int Size() const { return m_size; }

 private:
  CPlayRawData(HGLOBAL block, void* data, int size) : m_block(block), m_data(data), m_size(size) {}

  HGLOBAL m_block;
  void* m_data;
  int m_size;
};
