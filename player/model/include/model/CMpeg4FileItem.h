// A parse job of the MPEG-4 parser: the item (not owned; it lives until its job is gone,
// since its destructor removes the job or waits for it) and the parser that made the job.
#pragma once

#include "model/CPlayFileMpeg4Parser.h"

class IPlayFileItem;

class CMpeg4FileItem {
 public:
  CMpeg4FileItem(IPlayFileItem* item, CPlayFileMpeg4Parser::IMpeg4Manager* manager)
      : m_item(item), m_manager(manager) {}

  IPlayFileItem* GetItem() const { return m_item; }
  CPlayFileMpeg4Parser::IMpeg4Manager* GetManager() const { return m_manager; }

 private:
  IPlayFileItem* const m_item;
  CPlayFileMpeg4Parser::IMpeg4Manager* const m_manager;
};
