#include "framework/PictureFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>
#include <optional>

#include "ExifOrientation.h"

namespace fw {
namespace {

// Enough of a file's start for every reader to tell its own kind.
constexpr off_t kHeadBytes = 64 * 1024;

void SetDecodeLimit() {
  static std::once_flag once;
  std::call_once(once, [] { QImageReader::setAllocationLimit(kDecodeLimitMB); });
}

// Refuses a declared size that could never be decoded within the limits, before any pixel is read.
bool DeclaredSizeFits(const QSize& size) {
  if (!size.isValid()) return true;  // unknown until decoded: the allocation limit still holds
  return PictureSizeFits(size.width(), size.height());
}

bool Indexed(QImage::Format format) {
  return format == QImage::Format_Mono || format == QImage::Format_MonoLSB || format == QImage::Format_Indexed8;
}

// The size and format of the image a reader writes into.
struct Canvas {
  QSize size;
  QImage::Format format = QImage::Format_Invalid;
  bool Known() const { return !size.isEmpty() && format != QImage::Format_Invalid; }
  bool operator==(const Canvas&) const = default;
};

// Where a broken file gives no pixel (a BMP cut short or run-length coded, a planar TIFF), Qt's readers leave
// the image as the heap left it: another picture on every run. A reader writes into the image it is handed when
// that has the size and format it announced, so it is handed one already white. An indexed canvas starts at
// its last index, 255 (1 of two colours, as fill keeps the lowest bit): what that shows is known only once
// the reader has set its colours (WhitenIndices).
constexpr uint kLastIndex = 255;

QImage WhiteCanvas(const Canvas& canvas, uint index) {
  QImage image(canvas.size, canvas.format);
  if (Indexed(canvas.format))
    image.fill(index);
  else
    image.fill(QColor(Qt::white));
  return image;
}

// Qt's allocation limit does not look at an image handed in: the same limit, on the format's own bytes (8 a
// pixel at 16 bits a channel).
bool CanvasFits(const Canvas& canvas) {
  const std::int64_t bits = QImage::toPixelFormat(canvas.format).bitsPerPixel();
  const std::int64_t rowBytes = (canvas.size.width() * bits + 31) / 32 * 4;
  return rowBytes * canvas.size.height() <= std::int64_t{kDecodeLimitMB} << 20;
}

// The WebP reader draws an animation's first frame on a canvas of its own, which it clears only when the
// animation has transparency: the rest shows white.
void WhitenOutsideFirstFrame(QImageReader& reader, QImage& image) {
  if (Indexed(image.format()) || !reader.supportsAnimation()) return;
  const QRect frame = reader.currentImageRect();
  if (!frame.isValid() || frame.contains(image.rect())) return;
  QPainter painter(&image);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  for (const QRect& part : QRegion(image.rect()).subtracted(frame)) painter.fillRect(part, Qt::white);
}

// Qt's icns reader decodes run-length pixels until the end of the device, and leaves the rest of an image of
// its own unwritten when the data stops short. Once the reader has found its icons in a copy of the file, the
// copy goes on in white: 0xff codes a run of 130 pixels of 255.
bool GoOnInWhite(QImageReader& reader, QIODevice& device, qint64 start, QByteArray& copy, QBuffer& buffer) {
  if (!device.seek(start)) return false;
  copy = device.readAll();
  buffer.setBuffer(&copy);
  if (!buffer.open(QIODevice::ReadOnly)) return false;
  reader.setDevice(&buffer);
  reader.setFormat("icns");
  reader.setAutoDetectImageFormat(false);
  if (reader.imageCount() <= 0) return false;
  copy.append(QByteArray(4096, '\xff'));
  return true;
}

// Reads the picture at the device's position, again whenever asked, each time onto a white canvas. An empty
// format means: tell it from the content; `detect` false: that reader or none.
class Reading {
 public:
  Reading(QIODevice& device, const QByteArray& format, bool detect)
      : device_(device), start_(device.pos()), format_(format), detect_(detect) {}

  // Null when the read fails or the picture is too large. `canvas` replaces the size and format the reader
  // announces.
  QImage Read(uint index, std::optional<Canvas> canvas = {}) {
    if (!device_.seek(start_)) return {};
    QImageReader reader(&device_, format_);
    reader.setAutoDetectImageFormat(detect_);
    reader.setAutoTransform(true);  // EXIF orientation
    // A reader named rather than told by the content still checks the header first.
    if (!detect_ && !reader.canRead()) return {};
    // Asked before the read: after it, some readers no longer recognise what they read.
    const QByteArray kind = reader.format();
    QByteArray icns;
    QBuffer icnsCopy;
    if (kind == "icns" && !GoOnInWhite(reader, device_, start_, icns, icnsCopy)) return {};
    QSize size = reader.size();
    if (size.width() > 0 && size.height() < 0) size.setHeight(-size.height());  // a BMP stored top down
    if (!DeclaredSizeFits(size)) return {};
    canvas_ = canvas ? *canvas : Canvas{size, reader.imageFormat()};
    QImage image;
    if (canvas_.Known()) {
      if (!CanvasFits(canvas_)) return {};
      image = WhiteCanvas(canvas_, index);
      if (image.isNull()) return {};
    }
    if (!reader.read(&image) || image.isNull()) return {};
    format_ = kind;  // a read again goes to the same reader
    detect_ = false;
    transformation_ = reader.transformation();
    WhitenOutsideFirstFrame(reader, image);
    return image;
  }

  // The canvas the last read was handed.
  const Canvas& Given() const { return canvas_; }
  // What the last read's reader made, before turning it to its EXIF orientation.
  Canvas Made(const QImage& image) const {
    const bool turned = transformation_ & QImageIOHandler::TransformationRotate90;
    return {turned ? image.size().transposed() : image.size(), image.format()};
  }
  // Whether the reader turned the picture to an orientation of its own.
  bool Turned() const { return transformation_ != QImageIOHandler::TransformationNone; }
  // The reader's format, as it was told before the read (after it, Qt may no longer tell).
  const QByteArray& Kind() const { return format_; }

 private:
  QIODevice& device_;
  const qint64 start_;
  QByteArray format_;
  bool detect_;
  Canvas canvas_;
  QImageIOHandler::Transformations transformation_ = QImageIOHandler::TransformationNone;
};

// Whether a colour shows white on the white that transparency is laid on.
bool ShowsWhite(QRgb colour) { return qAlpha(colour) == 0 || (colour & 0xffffffu) == 0xffffffu; }

bool HoldsIndex(const QImage& image, uchar index) {
  for (int y = 0; y < image.height(); ++y)
    if (std::memchr(image.constScanLine(y), index, static_cast<std::size_t>(image.width()))) return true;
  return false;
}

int IndexAt(const uchar* row, int x, QImage::Format format) {
  switch (format) {
    case QImage::Format_Mono: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case QImage::Format_MonoLSB: return (row[x >> 3] >> (x & 7)) & 1;
    default: return row[x];
  }
}

// An indexed canvas starts at its last index. Where the reader's colour table is shorter, that index, as any
// other the table lacks, shows white. Where the table is full and its last colour is not white, a read onto a
// canvas of index 0 tells the pixels no reader wrote: those that differ.
QImage WhitenIndices(QImage image, Reading& reading) {
  if (image.isNull() || !Indexed(image.format())) return image;
  const qsizetype colours = image.format() == QImage::Format_Indexed8 ? 256 : 2;
  QList<QRgb> table = image.colorTable();
  if (table.size() < colours) {
    table.resize(colours, qRgb(255, 255, 255));
    image.setColorTable(table);
    return image;
  }
  if (ShowsWhite(table.last()) || (colours == 256 && !HoldsIndex(image, kLastIndex))) return image;
  const QImage other = reading.Read(0, reading.Given());
  if (other.size() != image.size() || other.format() != image.format()) return {};
  const auto rowBytes = static_cast<std::size_t>((image.width() * image.depth() + 7) / 8);
  QImage white;
  for (int y = 0; y < image.height(); ++y) {
    const uchar* first = image.constScanLine(y);
    const uchar* second = other.constScanLine(y);
    if (std::memcmp(first, second, rowBytes) == 0) continue;
    if (white.isNull())
      white = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    auto* out = reinterpret_cast<QRgb*>(white.scanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if (IndexAt(first, x, image.format()) != IndexAt(second, x, image.format())) out[x] = qRgb(255, 255, 255);
  }
  return white.isNull() ? image : white;
}

QImage DecodeImage(QIODevice& device, const QByteArray& format = {}, bool detect = true) {
  SetDecodeLimit();
  Reading reading(device, format, detect);
  QImage image = reading.Read(kLastIndex);
  // A reader that made another size or format than it announced wrote into memory of its own: again, onto a
  // canvas of what it made.
  if (!image.isNull() && reading.Given().Known() && reading.Made(image) != reading.Given())
    image = reading.Read(kLastIndex, reading.Made(image));
  image = WhitenIndices(std::move(image), reading);
  if (image.isNull() || !PictureSizeFits(image.width(), image.height())) return {};
  // Qt's PNG and WebP readers ignore the EXIF block; if a later one applies it, it is not turned twice.
  if (!reading.Turned()) ApplyExifOrientation(image, ExifOrientation(device, reading.Kind()));
  return image;
}

Ref<Picture> Decode(QIODevice& device, const QByteArray& format, bool detect) {
  return PictureFromImage(DecodeImage(device, format, detect));
}

// The reader a file's suffix names, for content whose claiming reader failed on it (a TGA whose first bytes look
// like an icon to the ICO reader). Content no reader claimed has been refused by every reader that tells its kind
// from the content (asked by name, GIF's would skip its signature): then only a kind Qt reads but never tells from
// the content is left to try, "dib", a BMP without its file header.
QByteArray SuffixFormat(const std::filesystem::path& path, bool claimed) {
  static const QList<QByteArray> detectable = QImageReader::supportedImageFormats();
  const QByteArray suffix = QByteArray::fromStdString(path.extension().string()).mid(1).toLower();
  if (suffix == "dib" || (claimed && detectable.contains(suffix))) return suffix;
  return {};
}

}  // namespace

bool PictureSizeFits(std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) return false;
  return width * height * 4 <= std::int64_t{kDecodeLimitMB} * 1024 * 1024;
}

Ref<Picture> DecodePictureFile(const std::filesystem::path& path) {
  // O_NONBLOCK so that opening a FIFO never waits for a writer; only regular files are read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
    ::close(fd);
    return nullptr;
  }
  // Each of Qt's readers peeks at the content to tell whether the file is its kind, a read and a seek
  // each: asked of a copy of the head in memory instead, a folder of files that are no pictures goes
  // fast. A small file is decoded from that copy whole.
  QByteArray head(static_cast<qsizetype>(std::min<off_t>(st.st_size, kHeadBytes)), Qt::Uninitialized);
  const ssize_t got = ::pread(fd, head.data(), static_cast<std::size_t>(head.size()), 0);
  head.truncate(got > 0 ? static_cast<qsizetype>(got) : 0);
  QBuffer headBuffer(&head);
  const QByteArray format = headBuffer.open(QIODevice::ReadOnly) ? QImageReader::imageFormat(&headBuffer) : QByteArray();
  const auto decode = [&](const QByteArray& kind, bool detect) -> Ref<Picture> {
    if (head.size() == st.st_size) return headBuffer.seek(0) ? Decode(headBuffer, kind, detect) : nullptr;
    // Closed here rather than by Qt, so each open has its close where ThreadSanitizer sees it: a batch
    // decodes on several threads while others list folders, and descriptors are reused between them.
    QFile file;
    Ref<Picture> picture;
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle) && file.seek(0))
      picture = Decode(file, kind, detect);
    file.close();
    return picture;
  };
  Ref<Picture> picture;
  if (!format.isEmpty()) picture = decode(format, true);
  if (const QByteArray named = SuffixFormat(path, !format.isEmpty()); !picture && !named.isEmpty() && named != format)
    picture = decode(named, false);
  ::close(fd);
  return picture;
}

QImage DecodeImageBytes(const QByteArray& bytes) {
  if (bytes.isEmpty()) return {};
  QBuffer buffer;
  buffer.setData(bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  return DecodeImage(buffer);
}

Ref<Picture> DecodePictureBytes(const QByteArray& bytes) { return PictureFromImage(DecodeImageBytes(bytes)); }

Ref<Picture> PictureFromImage(const QImage& source) {
  if (source.isNull()) return nullptr;
  QImage image = source;
  if (image.hasAlphaChannel()) {
    // Transparent parts show white: each premultiplied channel plus what the alpha leaves uncovered.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return nullptr;
    const int width = image.width();
    for (int y = 0; y < image.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < width; ++x) {
        const QRgb p = row[x];
        const int uncovered = 255 - qAlpha(p);
        row[x] = qRgb(qRed(p) + uncovered, qGreen(p) + uncovered, qBlue(p) + uncovered);
      }
    }
  }
  image = image.convertToFormat(QImage::Format_RGB32);
  if (image.isNull()) return nullptr;
  const int width = image.width(), height = image.height();
  Ref<Picture> picture = Picture::New(width, height, 32);
  if (!picture) return nullptr;
  for (int y = 0; y < height; ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    std::uint8_t* out = picture->Row(y);
    if constexpr (std::endian::native == std::endian::little) {
      // 0xAARRGGBB becomes the bytes 0, R, G, B: one byte swap a pixel, which the compiler vectorises.
      for (int x = 0; x < width; ++x) {
        const std::uint32_t word = __builtin_bswap32(in[x]) & 0xFFFFFF00u;
        std::memcpy(out + 4 * x, &word, 4);
      }
    } else {
      for (int x = 0; x < width; ++x, out += 4) {
        out[0] = 0;
        out[1] = static_cast<std::uint8_t>(qRed(in[x]));
        out[2] = static_cast<std::uint8_t>(qGreen(in[x]));
        out[3] = static_cast<std::uint8_t>(qBlue(in[x]));
      }
    }
  }
  return picture;
}

QImage ImageFromPicture(Picture& picture) {
  QImage image(picture.Width(), picture.Height(), QImage::Format_RGB32);
  if (image.isNull()) return image;
  if (picture.Depth() == 32) {
    for (int y = 0; y < picture.Height(); ++y) {
      const std::uint8_t* in = picture.Row(y);
      auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < picture.Width(); ++x, in += 4) out[x] = qRgb(in[1], in[2], in[3]);
    }
    return image;
  }
  Ref<RGBSurface> surface = picture.RGBSurface();
  for (int y = 0; y < picture.Height(); ++y) {
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < picture.Width(); ++x) out[x] = 0xff000000u | surface->Pixel(x, y);
  }
  return image;
}

std::shared_ptr<const QImage> Picture::CachedImage() {
  std::lock_guard lock(imageMutex_);
  const std::uint64_t generation = Generation();
  if (!image_ || imageGeneration_ != generation) {
    image_ = std::make_shared<const QImage>(ImageFromPicture(*this));
    imageGeneration_ = generation;
  }
  return image_;
}

}  // namespace fw
