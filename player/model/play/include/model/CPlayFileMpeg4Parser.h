// The MPEG-4 parse queue as record-file items use it: an item entering the parsing state adds
// itself (with its item lock held; a parser that is not running turns the item broken from
// within), and an item being destroyed removes itself, waiting while a worker parses it.
#pragma once

class IPlayFileItem;

class CPlayFileMpeg4Parser {
 public:
  virtual ~CPlayFileMpeg4Parser() = default;
  virtual void AddFile(IPlayFileItem* item) = 0;
  virtual void RemoveItem(IPlayFileItem* item) = 0;
};
