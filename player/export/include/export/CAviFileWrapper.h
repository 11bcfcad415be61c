// CAviFileWrapper: the AVI writer of the export, over libavformat's AVI muxer. One file at a
// time holds one motion-JPEG video stream; every frame is one JPEG picture. The index and the
// header totals are written when the file is ended (the next Initialize, or destruction).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CAviFileWrapper {
 public:
  // Codec types of the writer; motion-JPEG is the one type it writes.
  enum CODEC_TYPE { CODEC_TYPE_MJPEG = 6 };

  // Failure ids of GetLastErrorId.
  static constexpr int kErrorNone = 0;
  static constexpr int kErrorCreateFile = 100;   // the file cannot be created or opened
  static constexpr int kErrorWrite = 101;        // a write to the file failed (disk full)
  static constexpr int kErrorFrame = 102;        // the frame is neither a JPEG nor a 24-bit BMP
  static constexpr int kErrorStream = 103;       // no file is started, or the muxer refused it

  CAviFileWrapper();
  virtual ~CAviFileWrapper();
  CAviFileWrapper(const CAviFileWrapper&) = delete;
  CAviFileWrapper& operator=(const CAviFileWrapper&) = delete;

  virtual bool IsEnableCodec(int codecType) const;

  // Starts a new file at path (an open file is ended first). frameCount and seconds give the
  // frame rate. A failure, also one in ending the file before (which is then removed), is
  // answered by the next AppendFrame.
  virtual bool Initialize(const std::wstring& path, int codecType, int frameCount, int seconds);

  // Appends one picture file: a JPEG as it stands, or a BMP, which is encoded as JPEG. The
  // first frame of a file fixes the stream's width and height. 0, or -1 on failure.
  virtual std::int32_t AppendFrame(int width, int height, const std::uint8_t* bytes, std::size_t count,
                                   int bitsPerPixel);

  virtual int GetLastErrorId() const;

  // Ends the open file (trailer and index); false (id 101) when that write failed.
  virtual bool Close();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};
