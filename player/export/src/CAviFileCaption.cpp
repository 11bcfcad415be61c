// The caption burn-in of the export: the picture under a black band that carries the camera
// name and the recording time, composed with QPainter on an offscreen picture.
#include "CAviFileCreaterImpl.h"

#include "platform/bitmap_file.h"
#include "platform/com.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

#include <cstring>
#include <vector>

namespace {

constexpr int kTextCaptionFont = 105080;
constexpr int kBand = 30;
constexpr int kFontPoints = 10;
constexpr int kScreenDpi = 96;  // the vertical resolution the point size is converted with

QString ToQString(const std::wstring& text) {
  return QString::fromWCharArray(text.data(), qsizetype(text.size()));
}

}  // namespace

std::int32_t CAviFileCreater::Impl::AppendCaptionedFrame(const platform::CImage& picture, const std::wstring& timeText,
                                                          const std::wstring& camera, CAviFileWrapper& writer) {
  if (picture.IsNull()) return E_FAIL;
  const int width = picture.GetWidth(), height = picture.GetHeight();
  // A top-down picture: its rows lie top first, 4-byte aligned, as QImage wants them.
  platform::CImage composed;
  if (!composed.Create(width, -(height + kBand), picture.GetBPP())) return E_FAIL;
  const std::size_t row = std::size_t(width) * 3;
  const int x = (width - picture.GetWidth()) / 2, y = kBand + (height - picture.GetHeight()) / 2;
  for (int r = 0; r < picture.GetHeight(); ++r)
    std::memcpy(composed.GetPixelAddress(x, y + r), picture.GetPixelAddress(0, r), row);
  {
    QImage canvas(composed.GetBuffer(), width, height + kBand, composed.GetPitch(), QImage::Format_BGR888);
    QPainter painter(&canvas);
    QFont font(ToQString(AviExportText(kTextCaptionFont).substr(0, 31)));
    font.setPixelSize(kFontPoints * kScreenDpi / 72);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.setBackgroundMode(Qt::TransparentMode);
    const int big = 1 << 14;
    painter.drawText(QRect(5, 5, big, big), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, ToQString(camera));
    painter.drawText(QRect(picture.GetWidth() - 150, 15, big, big), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     ToQString(timeText));
  }

  // Saved as a bitmap file into a memory stream, whose bytes go to the writer.
  std::vector<std::uint8_t> file;
  if (!platform::SaveBitmapFile(composed, file)) return E_FAIL;
  platform::CComPtr<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(nullptr, 1, stream.Receive())) || !stream) return E_FAIL;
  ULONG written = 0;
  if (FAILED(stream->Write(file.data(), ULONG(file.size()), &written)) || written != file.size()) return E_FAIL;
  STATSTG stat{};
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return E_FAIL;
  std::vector<std::uint8_t> bytes(std::size_t(stat.cbSize.QuadPart));
  LARGE_INTEGER zero{};
  ULONG read = 0;
  if (FAILED(stream->Seek(zero, STREAM_SEEK_SET, nullptr)) ||
      FAILED(stream->Read(bytes.data(), ULONG(bytes.size()), &read)) || read != bytes.size())
    return E_FAIL;
  return writer.AppendFrame(composed.GetWidth(), composed.GetHeight(), bytes.data(), bytes.size(), composed.GetBPP());
}
