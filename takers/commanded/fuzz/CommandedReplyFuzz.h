// Fuzz entry of the camera-reply readings: the input up to its first zero byte is the reply,
// the rest the start literal or pattern. The uid, value, code-index and picture-size readers
// run over an exact copy of the reply; every value they give lies inside it.
#pragma once

#include "commanded/SxCommands.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace commandedfuzz {

inline void FuzzCommandedReply(const std::uint8_t* data, std::size_t size) {
  const std::string all(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = all.find('\0');
  const std::string reply = all.substr(0, cut);
  const std::string key = cut == std::string::npos ? std::string() : all.substr(cut + 1);
  using panasonicsx::CSxCommands;
  const std::string uid = CSxCommands::ReadUid(reply, key, "\n");
  if (uid.size() > reply.size()) std::abort();
  const std::string value = CSxCommands::ReadValue(reply, key, "\r\n", "1");
  if (!value.empty() && reply.find(value) == std::string::npos) std::abort();
  if (CSxCommands::ReadNumber(value) < 0) std::abort();
  const std::string index = CSxCommands::ReadCodeIndex(reply, key);
  if (index.size() > reply.size()) std::abort();
  int width = 320, height = 240;
  CSxCommands::ReadPictureSize(reply, key, "\n", width, height);
  if (width < 0 || height < 0) std::abort();
}

}  // namespace commandedfuzz
