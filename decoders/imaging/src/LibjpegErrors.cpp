#include "imaging/LibjpegErrors.h"

#include <cstring>

namespace imaging {

CLibjpegErrors::CLibjpegErrors() {
  jpeg_std_error(&m_state.base);
  m_state.base.error_exit = &ErrorExit;
  m_state.base.output_message = &OutputMessage;
}

void CLibjpegErrors::ErrorExit(j_common_ptr info) {
  // base is the first member, so the manager's address is the state's.
  auto* state = reinterpret_cast<CState*>(info->err);
  state->message[0] = '\0';
  (*info->err->format_message)(info, state->message);
  std::longjmp(state->jump, 1);
}

void CLibjpegErrors::OutputMessage(j_common_ptr) {}

}  // namespace imaging
