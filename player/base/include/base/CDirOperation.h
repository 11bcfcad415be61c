// The folder tool of the player and its servers: whether a folder exists, creation with every
// missing parent, a sorted listing, and recursive deletion that reports each deleted file to a
// listener which may stop it. Nothing here throws; every answer is a flag.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/export.h"

class CDirOperation {
 public:
  // Told about each deleted file; asked after each entry whether to stop.
  class KESTRA_VISIBLE INotifyListener {
   public:
    virtual ~INotifyListener();
    // The full name of a file just deleted (also when its deletion failed).
    virtual void OnDeleted(const std::wstring& path) = 0;
    // 1 stops the deletion.
    virtual int IsCancelled();
  };

  // The folder path is copied; with a null listener nothing is told and nothing stops.
  explicit CDirOperation(const std::wstring& path, INotifyListener* listener = nullptr);
  ~CDirOperation();
  CDirOperation(const CDirOperation&) = delete;
  CDirOperation& operator=(const CDirOperation&) = delete;

  // True when the path names a folder (or a link to one).
  bool IsDirectory() const;
  // Creates the folder and every missing parent; true when it exists as a folder afterwards.
  bool MakeSureExists() const;
  // Lists the names of the folder's entries (files and folders alike, "." and ".." left out)
  // in UTF-16 code-unit order. With maxCount other than 0 it stops once that many names are
  // listed, in the order the file system gives them. False, with the list kept, when the path
  // is not a folder. Entries that cannot be read are left out.
  bool Enumerate(unsigned maxCount = 0);
  std::size_t GetCount() const;
  // The name at index of the sorted list; index below GetCount.
  const std::wstring& GetAt(std::size_t index) const;

  // What a listed entry is, as the folder read reported it: only a link (followed) or an entry
  // of a kind the file system does not report costs a status call. A link that leads nowhere,
  // a pipe, a socket or a device node is kOther.
  enum class EntryKind { kFile, kFolder, kOther };
  EntryKind GetKindAt(std::size_t index) const;

  // Deletes the folder with everything below it. A missing path answers true. Links are
  // removed as links and never followed (each is reported like a file). After each entry the
  // listener may stop; the answer is whether the folder itself is gone at the end.
  bool DeleteTree();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// The system information record, as far as callers read it.
struct SYSTEM_INFO {
  std::uint16_t wProcessorArchitecture;
  std::uint16_t wReserved;
  std::uint32_t dwPageSize;
  void* lpMinimumApplicationAddress;
  void* lpMaximumApplicationAddress;
  std::uintptr_t dwActiveProcessorMask;
  std::uint32_t dwNumberOfProcessors;
  std::uint32_t dwProcessorType;
  std::uint32_t dwAllocationGranularity;
  std::uint16_t wProcessorLevel;
  std::uint16_t wProcessorRevision;
};

inline constexpr std::uint16_t PROCESSOR_ARCHITECTURE_AMD64 = 9;
inline constexpr std::uint16_t PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF;

// Fills info with the machine's processors, page size and address range; zeroed when they
// cannot be learnt. A null pointer does nothing.
void GetNativeSystemInfoSafe(SYSTEM_INFO* info);

// Code pages WideToNarrow knows: the "ANSI" one (CP932, as this system's), 932 and UTF-8.
inline constexpr unsigned CP_ACP = 0;
inline constexpr unsigned CP_UTF8 = 65001;

// Converts text into buffer (size in bytes, terminator included) with the code page; answers
// buffer, or null when a pointer is null, the code page is unknown or the result does not fit
// (buffer then holds an empty text when it has room for one).
char* WideToNarrow(char* buffer, const wchar_t* text, std::size_t bufferSize, unsigned codePage);
