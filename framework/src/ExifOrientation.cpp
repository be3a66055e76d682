#include "ExifOrientation.h"

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QImageIOHandler>
#include <QTransform>
#include <algorithm>
#include <cstdint>
#include <cstring>

namespace fw {
namespace {

// Writers put IFD0 near the block's start; a JPEG's whole EXIF block is no larger.
constexpr qint64 kMaxExifBytes = 64 * 1024;
// However a file is made, the walk ends.
constexpr int kMaxChunks = 1024;
constexpr qint64 kBlockBytes = 4096;

// The bytes at an offset of the device, read a block at a time: chunk headers close together cost one read.
class Reader {
 public:
  explicit Reader(QIODevice& device) : device_(device), size_(device.size()) {}
  qint64 Size() const { return size_; }
  // The n bytes at the offset, or nullptr where the device holds fewer. Valid until the next call.
  const unsigned char* At(qint64 offset, qint64 n) {
    if (offset < 0 || n < 0 || n > size_ || offset > size_ - n) return nullptr;
    if (offset < start_ || offset + n > start_ + block_.size()) {
      block_.resize(std::min(std::max(n, kBlockBytes), size_ - offset));
      start_ = offset;
      if (!device_.seek(offset) || device_.read(block_.data(), block_.size()) != block_.size()) {
        block_.clear();
        return nullptr;
      }
    }
    return reinterpret_cast<const unsigned char*>(block_.constData()) + (offset - start_);
  }

 private:
  QIODevice& device_;
  const qint64 size_;
  QByteArray block_;
  qint64 start_ = 0;
};

std::uint32_t Big32(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint32_t Little32(const unsigned char* p) {
  return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

// Tag 0x0112 (one SHORT) in IFD0 of a TIFF-structured block, in either byte order.
int OrientationInExif(const unsigned char* p, qint64 n) {
  if (n >= 6 && std::memcmp(p, "Exif\0\0", 6) == 0) {  // a JPEG's APP1 header, which some writers keep
    p += 6;
    n -= 6;
  }
  if (n < 8) return 0;
  const bool little = std::memcmp(p, "II*\0", 4) == 0;
  if (!little && std::memcmp(p, "MM\0*", 4) != 0) return 0;
  const auto u16 = [&](qint64 at) { return little ? p[at] | p[at + 1] << 8 : p[at] << 8 | p[at + 1]; };
  const auto u32 = [&](qint64 at) { return little ? Little32(p + at) : Big32(p + at); };
  const qint64 ifd = u32(4);
  if (ifd > n - 2) return 0;
  const int entries = u16(ifd);
  for (qint64 i = 0, entry = ifd + 2; i < entries && entry <= n - 12; ++i, entry += 12) {
    if (u16(entry) != 0x0112) continue;
    const int value = u16(entry + 8);
    return u16(entry + 2) == 3 && u32(entry + 4) == 1 && value >= 1 && value <= 8 ? value : 0;
  }
  return 0;
}

int PngOrientation(Reader& in) {
  const unsigned char* signature = in.At(0, 8);
  if (!signature || std::memcmp(signature, "\x89PNG\r\n\x1a\n", 8) != 0) return 0;
  qint64 at = 8;
  for (int i = 0; i < kMaxChunks; ++i) {
    const unsigned char* header = in.At(at, 8);
    if (!header) return 0;
    const qint64 length = Big32(header);
    if (length > 0x7fffffff) return 0;
    if (std::memcmp(header + 4, "eXIf", 4) == 0) {
      const qint64 n = std::min({length, kMaxExifBytes, in.Size() - at - 8});
      const unsigned char* exif = in.At(at + 8, n);
      return exif ? OrientationInExif(exif, n) : 0;
    }
    // The format puts eXIf before the image data: stopping at it, a PNG of many IDAT chunks costs no more.
    if (std::memcmp(header + 4, "IDAT", 4) == 0 || std::memcmp(header + 4, "IEND", 4) == 0) return 0;
    at += 12 + length;
  }
  return 0;
}

int WebpOrientation(Reader& in) {
  // Only the extended form holds metadata, and its flags say whether EXIF is there: no walk without it.
  const unsigned char* head = in.At(0, 21);
  if (!head || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WEBPVP8X", 8) != 0 ||
      !(head[20] & 0x08))
    return 0;
  // The EXIF chunk normally follows the image data: chunk headers are read, never what lies between.
  const qint64 end = std::min(in.Size(), 8 + qint64{Little32(head + 4)});
  qint64 at = 12;
  for (int i = 0; i < kMaxChunks && at <= end - 8; ++i) {
    const unsigned char* header = in.At(at, 8);
    if (!header) return 0;
    const qint64 length = Little32(header + 4);
    if (std::memcmp(header, "EXIF", 4) == 0) {
      const qint64 n = std::min({length, kMaxExifBytes, end - at - 8});
      const unsigned char* exif = in.At(at + 8, n);
      return exif ? OrientationInExif(exif, n) : 0;
    }
    at += 8 + length + (length & 1);
  }
  return 0;
}

}  // namespace

int ExifOrientation(QIODevice& device, const QByteArray& format) {
  const bool png = format.compare("png", Qt::CaseInsensitive) == 0;
  if ((!png && format.compare("webp", Qt::CaseInsensitive) != 0) || device.isSequential()) return 0;
  Reader in(device);
  return png ? PngOrientation(in) : WebpOrientation(in);
}

void ApplyExifOrientation(QImage& image, int orientation) {
  using H = QImageIOHandler;
  // Qt's mapping for JPEG: mirror (left to right) and flip (top to bottom), then a quarter turn clockwise.
  static constexpr H::Transformation kTurns[] = {
      H::TransformationNone,               // no orientation
      H::TransformationNone,               // 1
      H::TransformationMirror,             // 2
      H::TransformationRotate180,          // 3
      H::TransformationFlip,               // 4
      H::TransformationFlipAndRotate90,    // 5
      H::TransformationRotate90,           // 6
      H::TransformationMirrorAndRotate90,  // 7
      H::TransformationRotate270,          // 8
  };
  if (orientation < 2 || orientation > 8) return;
  const H::Transformations turn = kTurns[orientation];
  image =
      std::move(image).mirrored(turn.testFlag(H::TransformationMirror), turn.testFlag(H::TransformationFlip));
  if (turn.testFlag(H::TransformationRotate90)) image = image.transformed(QTransform().rotate(90));
}

}  // namespace fw
