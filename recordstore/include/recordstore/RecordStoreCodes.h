// The record store's failure codes (its COMERR enumeration). Inner routines return the bare
// code; COM methods return 0x80040000 + code. A code of 0 is success.
#pragma once

#include <cstdint>

enum COMERR : std::uint32_t {
  COMERR_UNEXPECTED = 20501,       // an exception, memory exhaustion
  COMERR_INVALID_ARGUMENT = 20502, // empty path, bad frame type, no stream, bad time text
  COMERR_CANNOT_OPEN = 20503,      // the file cannot be opened or created
  COMERR_NOT_EXIST = 20504,        // the file or its folder does not exist
  COMERR_NOT_OPEN = 20505,         // no file is open
  COMERR_EXISTING = 20506,         // the open file was re-read: only options may be added
  COMERR_WRITE = 20541,            // writing the file or the memory image failed
  COMERR_ALREADY_OPEN = 20571,     // a file is already open
  COMERR_BAD_FILE = 20572,         // too short, unknown codec tag, a structure outside the file
  COMERR_OUT_OF_RANGE = 20574,     // no frame or option record with that index
  COMERR_STREAM = 20575,           // the caller's stream refused SetSize or Write
  COMERR_MAP = 20578,              // a view of the file cannot be mapped
  COMERR_CREATE_READER = 29999,    // the reader class cannot be created for a re-read
};

// The HRESULT of a store code (already an HRESULT, or 0, passes unchanged).
constexpr std::int32_t StoreCodeToHResult(std::uint32_t code) {
  return static_cast<std::int32_t>(code == 0 || (code & 0x80000000u) ? code : (0x80040000u | code));
}
