// The record store's side of the conversion of older MPEG-4 recordings (record layout before
// 2.2): finds the recording's SDP side file and its stretch of time, and runs the converter
// module Mpeg4ToMjpeg.so, loaded beside the record store's own module and bound by name.
#pragma once

#include "recordstore/CDecodeIndexBuilder.h"

#include <string>

class IConvert_MPEG4ToMJPEG;

class CMpeg4FileConverter {
 public:
  // The converter module beside the module that holds this code.
  CMpeg4FileConverter();
  // The converter module at an absolute path (tests).
  explicit CMpeg4FileConverter(std::wstring modulePath);
  CMpeg4FileConverter(const CMpeg4FileConverter&) = delete;
  CMpeg4FileConverter& operator=(const CMpeg4FileConverter&) = delete;
  ~CMpeg4FileConverter();

  // Converts recordPath into the motion-JPEG file videoOut and the PCM file audioOut (with
  // iFrame, the intra frames only and no audio). Each output is written under a temporary
  // name and given its final name only when the conversion succeeded; on failure nothing is
  // left. False when there is no SDP file, the file name gives no stretch of time, the
  // module or its exports are missing, or the conversion fails.
  bool Convert(const std::wstring& videoOut, const std::wstring& audioOut,
               const std::wstring& recordPath, bool iFrame);
  // The PCM file audioOut alone, through the converter's conversion of all frames (its video
  // is dropped): the audio that a key-frame conversion does not write.
  bool ConvertAudio(const std::wstring& audioOut, const std::wstring& recordPath);

  // The source frames of a conversion of recordPath: the video packets the converter reads,
  // each mapped onto the converted frame that stands for it (see CDecodeIndexBuilder). A
  // conversion of all frames gives a picture for each video packet from the first intra one
  // on, a key-frame conversion for each intra one. False when the packets cannot be read or
  // they do not account for the converted file's outputs frames.
  static bool MapSourceFrames(const std::wstring& recordPath, bool iFrame, std::uint32_t outputs,
                              CDecodeIndexBuilder::Map& map, std::uint32_t& sourceFrames);

  // "sdp.dat" in the recording's folder, else the recording with the extension ".sdp";
  // empty when neither exists.
  static std::wstring FindSdpFile(const std::wstring& recordPath);

 private:
  bool CreateConverter();
  bool Run(const std::wstring& videoOut, const std::wstring& audioOut, const std::wstring& recordPath,
           bool iFrame, bool keepVideo);

  std::wstring m_modulePath;
  IConvert_MPEG4ToMJPEG* m_converter = nullptr;
  void (*m_delete)(IConvert_MPEG4ToMJPEG*) = nullptr;
};
