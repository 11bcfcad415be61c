/*
 * Queries a COM event reader for the trigger events of one recording folder and turns its BSTR and
 * VARIANT results into a plain Event. Create must succeed first; until then both queries return
 * false and leave their outputs alone.
 */
#include "index/CTriggerEventReader.h"

namespace {

// An integer VARIANT as the reader fills it (VT_I4); other integer forms are read too, any
// other value counts as 0.
std::int64_t IntegerOf(const VARIANT& value) {
  switch (value.vt) {
    case VT_I4: return value.lVal;
    case VT_I2: return value.iVal;
    case VT_I8: return value.llVal;
    case VT_UI4: return value.ulVal;
    case VT_INT: return value.intVal;
    default: return 0;
  }
}

}  // namespace

bool CTriggerEventReader::Create() {
  m_reader.Reset();
  return SUCCEEDED(platform::CreateInstance(CLSID_KestraViewPlayTriggerEvent, m_reader)) && m_reader;
}

bool CTriggerEventReader::GetEventCount(const std::wstring& folder, long* count) {
  if (!m_reader) return false;
  platform::CBstr path(folder);
  LONG result = -1;
  if (FAILED(m_reader->GetEventCount(path, &result))) return false;
  *count = result;
  return true;
}

bool CTriggerEventReader::GetEventInfo(const std::wstring& folder, long index, Event* event) {
  if (!m_reader) return false;
  platform::CBstr path(folder);
  BSTR time = nullptr;
  VARIANT pre, post;
  VariantInit(&pre);
  VariantInit(&post);
  LONG status = -1;
  const HRESULT hr = m_reader->GetEventInfo(path, static_cast<LONG>(index), &time, &pre, &post, &status);
  // Status starts at -1, so a call that never writes it counts as a failure even when its HRESULT
  // succeeds; event is then left unchanged.
  const bool ok = SUCCEEDED(hr) && status == 0 && time != nullptr;
  if (ok) {
    event->time = platform::BstrToWide(time);
    event->pre = IntegerOf(pre);
    event->post = IntegerOf(post);
  }
  // Whatever came back is released here, accepted or not.
  if (time) SysFreeString(time);
  VariantClear(&pre);
  VariantClear(&post);
  return ok;
}
