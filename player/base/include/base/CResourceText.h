// The binder of the UI resource server: texts and images by number, and dates and times
// formatted with pictures taken from those texts. One instance per process (per module that
// links the shell), usable while the server is missing: texts then read "(%d : no text)", and
// every request tries the load again.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "UiResources/UiResourcesInterfaces.h"
#include "platform/library.h"

class QImage;

class CResourceText {
 public:
  // The instance, made on the first call (which tries the load); never null.
  static CResourceText* GetInstance();

  // Loads the server when it is not loaded yet; true when its exports are bound.
  bool IsLoaded();
  // Has COM load the server (KesResource), then loads the same module by the path its class
  // registry entry names and binds _GetText, _GetBinary and _GetWholeFile. Does nothing when
  // loaded already; a missing export leaves everything unbound. True when loaded.
  bool Load();
  void Unload();

  // The text of id; false, with "(<id> : no text)" in out, when there is none.
  bool GetText(std::wstring& out, int id);
  std::wstring GetText(int id);
  std::wstring LoadText(int id);

  // The picture (PNG, JPEG, any format Qt reads) of binary id. False, out untouched, when the
  // binary is missing, empty, short or no picture. Built into kestra_shell_ui only.
  bool LoadBitmap(QImage& out, int id);

  // The date by picture; empty when the date is invalid or the result too long.
  void FormatDate(std::wstring& out, std::wstring_view picture, int year, int month, int day);
  // The date by the picture in text id, or the system's short date for an id below 0.
  void FormatDateText(std::wstring& out, int id, int year, int month, int day);
  std::wstring FormatDateText(int id, int year, int month, int day);
  // The time in 24 hours without a marker, by the picture in text id, or the system's time
  // form for an id below 0.
  void FormatTimeText(std::wstring& out, int id, int hour, int minute, int second);
  std::wstring FormatTimeText(int id, int hour, int minute, int second);

  // The bytes of binary id; false when it is missing, empty or short.
  bool GetBinary(int id, std::vector<std::uint8_t>& out);

  ~CResourceText();
  CResourceText(const CResourceText&) = delete;
  CResourceText& operator=(const CResourceText&) = delete;

 private:
  CResourceText() = default;

  std::recursive_mutex m_lock;
  platform::HMODULE m_module = nullptr;
  UiResources::GetTextFunction m_getText = nullptr;
  UiResources::GetBinaryFunction m_getBinary = nullptr;
  UiResources::GetWholeFileFunction m_getWholeFile = nullptr;
};
