#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>

#include <array>
#include <functional>
#include <optional>
#include <random>

#include "TestSupport.h"
#include "corpus/HostileFiles.h"
#include "framework/Clipboard.h"
#include "framework/FolderItem.h"
#include "framework/PictureFile.h"

using fw::RGB;
using hostile::Be32;
using hostile::Le16;
using hostile::Le32;
using hostile::PngDeclaring;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

QImage Pattern(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, (x + y) * 255 / (w + h)));
  return image;
}

void Save(const QImage& image, const std::filesystem::path& path, const char* format, int quality = -1) {
  QImageWriter writer(QString::fromStdString(path.string()), format);
  if (quality >= 0) writer.setQuality(quality);
  ASSERT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
}

fw::Ref<fw::Picture> Open(const std::filesystem::path& path) { return fw::MakeRef<fw::FolderItem>(path)->OpenAsPicture(); }

// A two-frame GIF: 2x1 pixels, the first frame red, the second blue. Every code is 3 bits wide, since a
// clear code precedes each pixel.
std::string TwoFrameGif() {
  std::string g = "GIF89a";
  g += std::string("\x02\x00\x01\x00\xF1\x00\x00", 7);                // screen 2x1, global table of 4
  g += std::string("\xFF\x00\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF", 12);
  auto frame = [&](unsigned char index) {
    g += std::string("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8);           // graphic control, 0.1 s
    g += std::string("\x2C\x00\x00\x00\x00\x02\x00\x01\x00\x00", 10);  // image 2x1
    g += '\x02';                                                        // minimum code size
    // codes: clear(4) index clear(4) index eoi(5), 3 bits each, least significant bit first
    const unsigned codes[] = {4, index, 4, index, 5};
    unsigned long bits = 0;
    int count = 0;
    for (unsigned c : codes) {
      bits |= static_cast<unsigned long>(c) << count;
      count += 3;
    }
    std::string data;
    for (int i = 0; i < (count + 7) / 8; ++i) data += static_cast<char>((bits >> (8 * i)) & 0xff);
    g += static_cast<char>(data.size());
    g += data;
    g += '\x00';
  };
  frame(0);
  frame(1);
  g += ';';
  return g;
}

}  // namespace

TEST(PictureFile, OpensCommonFormatsWithTheirContent) {
  TempDir dir;
  const QImage image = Pattern(33, 17);
  Save(image, dir / "p.png", "png");
  Save(image, dir / "p.bmp", "bmp");
  Save(image, dir / "p.ppm", "ppm");
  Save(image, dir / "p.tif", "tiff");
  Save(image, dir / "p.webp", "webp", 100);
  Save(image, dir / "p.jpg", "jpeg", 100);
  for (const char* name : {"p.png", "p.bmp", "p.ppm", "p.tif", "p.webp", "p.jpg"}) {
    fw::Ref<fw::Picture> p = Open(dir / name);
    ASSERT_TRUE(p) << name;
    EXPECT_EQ(p->Depth(), 32);
    EXPECT_EQ(p->Width(), 33);
    EXPECT_EQ(p->Height(), 17);
    const bool lossy = std::string(name) == "p.jpg" || std::string(name) == "p.webp";
    fw::Ref<fw::RGBSurface> s = p->RGBSurface();
    for (int y = 0; y < 17; y += 4)
      for (int x = 0; x < 33; x += 4) {
        const QRgb want = image.pixel(x, y);
        const fw::Color got = s->Pixel(x, y);
        const int tol = lossy ? 60 : 0;
        ASSERT_NEAR(fw::Red(got), qRed(want), tol) << name << " " << x << "," << y;
        ASSERT_NEAR(fw::Green(got), qGreen(want), tol) << name;
        ASSERT_NEAR(fw::Blue(got), qBlue(want), tol) << name;
      }
  }
}

TEST(PictureFile, WhatUsersExpectOfAnIncomingPicture) {
  TempDir dir;
  // Transparency lies on white: a channel c under alpha a shows c a / 255, rounded, plus the 255 - a of
  // white left uncovered. Black alone would not tell this from a colour left unweighted, and opaque or
  // clear pixels would not tell it from a composite on black.
  const QRgb colours[] = {qRgba(0, 0, 0, 0),       qRgba(0, 0, 0, 128),    qRgba(200, 100, 50, 128),
                          qRgba(255, 0, 0, 200),   qRgba(10, 200, 90, 64), qRgba(90, 250, 3, 1),
                          qRgba(10, 20, 30, 255)};
  constexpr int kColours = static_cast<int>(std::size(colours));
  QImage alpha(kColours, 1, QImage::Format_ARGB32);
  for (int i = 0; i < kColours; ++i) alpha.setPixel(i, 0, colours[i]);
  Save(alpha, dir / "alpha.png", "png");
  const auto onWhite = [](int c, int a) { return (2 * c * a + 255) / 510 + 255 - a; };
  const auto expectOnWhite = [&](fw::Picture* p, const char* how) {
    ASSERT_TRUE(p) << how;
    ASSERT_EQ(p->Width(), kColours) << how;
    fw::Ref<fw::RGBSurface> s = p->RGBSurface();
    for (int i = 0; i < kColours; ++i) {
      const int a = qAlpha(colours[i]);
      EXPECT_EQ(s->Pixel(i, 0),
                RGB(onWhite(qRed(colours[i]), a), onWhite(qGreen(colours[i]), a), onWhite(qBlue(colours[i]), a)))
          << how << ": colour " << i;
    }
  };
  expectOnWhite(Open(dir / "alpha.png").get(), "file");
  // A pasted picture too, whether the clipboard holds it as an image or only as PNG bytes.
  fw::Ref<fw::Clipboard> clipboard = fw::MakeRef<fw::Clipboard>();
  QGuiApplication::clipboard()->setImage(alpha);
  expectOnWhite(clipboard->Picture().get(), "pasted image");
  auto* png = new QMimeData;
  png->setData("image/png", QByteArray::fromStdString(testing_support::ReadFile(dir / "alpha.png")));
  QGuiApplication::clipboard()->setMimeData(png);
  expectOnWhite(clipboard->Picture().get(), "pasted PNG");
  QGuiApplication::clipboard()->clear();

  // Sixteen bits a channel keep their tones.
  QImage deep(2, 1, QImage::Format_RGBX64);
  deep.setPixelColor(0, 0, QColor::fromRgba64(0x8000, 0x4000, 0xC000));
  deep.setPixelColor(1, 0, QColor::fromRgba64(0xFFFF, 0x0000, 0x0101));
  Save(deep, dir / "deep.png", "png");
  fw::Ref<fw::Picture> d = Open(dir / "deep.png");
  ASSERT_TRUE(d);
  EXPECT_NEAR(fw::Red(d->RGBSurface()->Pixel(0, 0)), 128, 1);
  EXPECT_NEAR(fw::Green(d->RGBSurface()->Pixel(0, 0)), 64, 1);
  EXPECT_NEAR(fw::Blue(d->RGBSurface()->Pixel(0, 0)), 192, 1);
  EXPECT_EQ(d->RGBSurface()->Pixel(1, 0), RGB(255, 0, 1));

  // An animation gives its first frame.
  WriteFile(dir / "anim.gif", TwoFrameGif());
  fw::Ref<fw::Picture> g = Open(dir / "anim.gif");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->Width(), 2);
  EXPECT_EQ(g->RGBSurface()->Pixel(0, 0), RGB(255, 0, 0));
  EXPECT_EQ(g->RGBSurface()->Pixel(1, 0), RGB(255, 0, 0));
}

// A JPEG of the image whose EXIF Orientation tag holds `orientation`. Qt's writer turns the pixels instead of
// writing the tag, so the tag goes in by hand: an APP1 segment right after the start-of-image marker.
std::string JpegWithOrientation(const QImage& image, int orientation) {
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(100);
  if (!buffer.open(QIODevice::WriteOnly) || !writer.write(image) || !jpeg.startsWith("\xFF\xD8")) return {};
  // A big-endian TIFF header, then one directory of one entry: tag 0x0112, type SHORT, one value.
  const unsigned char exif[] = {'E', 'x', 'i', 'f', 0, 0,
                                'M', 'M', 0, 42, 0, 0, 0, 8,
                                0, 1,
                                0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, static_cast<unsigned char>(orientation), 0, 0,
                                0, 0, 0, 0};
  const std::size_t length = sizeof exif + 2;
  std::string segment = {'\xFF', '\xE1', static_cast<char>(length >> 8), static_cast<char>(length & 0xff)};
  segment.append(reinterpret_cast<const char*>(exif), sizeof exif);
  std::string bytes = jpeg.toStdString();
  bytes.insert(2, segment);
  return bytes;
}

std::string Be16(std::uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }

// A TIFF-structured EXIF block whose IFD0 holds the orientation tag (one SHORT) as its one entry.
std::string ExifBlock(int orientation, bool little, std::uint32_t ifd = 8, std::uint16_t type = 3) {
  const auto u16 = little ? hostile::Le16 : Be16;
  const auto u32 = little ? hostile::Le32 : hostile::Be32;
  return std::string(little ? "II*\0" : "MM\0*", 4) + u32(ifd) + u16(1) + u16(0x0112) + u16(type) + u32(1) +
         u16(static_cast<std::uint32_t>(orientation)) + u16(0) + u32(0);
}

// The PNG Qt writes, with an eXIf chunk right behind the header chunk.
std::string PngWithExif(const QImage& image, const std::string& exif) {
  return hostile::WithChunksAfterHeader(hostile::Encode(image, "png"), hostile::Chunk("eXIf", exif));
}

// The lossless WebP Qt writes (the simple form: one VP8L chunk), made extended: a VP8X chunk with the EXIF
// flag in front, the EXIF chunk after the image data, where writers put it.
std::string WebpWithExif(const QImage& image, const std::string& exif) {
  const std::string simple = hostile::Encode(image, "webp", false, 100);
  if (simple.compare(12, 4, "VP8L") != 0) return {};
  const auto u24 = [](int v) { return hostile::Le32(static_cast<std::uint32_t>(v)).substr(0, 3); };
  std::string body = "WEBPVP8X" + hostile::Le32(10) + std::string("\x08\0\0\0", 4) + u24(image.width() - 1) +
                     u24(image.height() - 1) + simple.substr(12) + "EXIF" +
                     hostile::Le32(static_cast<std::uint32_t>(exif.size())) + exif;
  if (exif.size() % 2) body += '\0';
  return "RIFF" + hostile::Le32(static_cast<std::uint32_t>(body.size())) + body;
}

// The picture as Qt's TIFF reader shows it stored with the orientation: it applies the tag itself. Qt's
// TIFF writer always writes the tag; its value is set here by hand.
QImage AsQtShowsATiff(const QImage& stored, int orientation) {
  std::string tiff = hostile::Encode(stored, "tiff");
  const bool little = tiff.compare(0, 2, "II") == 0;
  const auto number = [&](std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
      v |= std::uint32_t{static_cast<unsigned char>(tiff.at(at + static_cast<std::size_t>(i)))}
           << (8 * (little ? i : bytes - 1 - i));
    return v;
  };
  const std::size_t ifd = number(4, 4);
  bool set = false;
  for (std::uint32_t i = 0, entries = number(ifd, 2); i < entries; ++i) {
    const std::size_t entry = ifd + 2 + 12 * i;
    if (number(entry, 2) != 0x0112 || number(entry + 2, 2) != 3) continue;
    tiff.at(entry + (little ? 8 : 9)) = static_cast<char>(orientation);
    set = true;
  }
  if (!set) return {};
  QByteArray bytes = QByteArray::fromStdString(tiff);
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "tiff");
  reader.setAutoTransform(true);
  return reader.read().convertToFormat(QImage::Format_RGB32);
}

bool Shows(const fw::Ref<fw::Picture>& picture, const QImage& want) {
  return picture && fw::ImageFromPicture(*picture) == want;
}

TEST(PictureFile, TheExifOrientationTagIsApplied) {
  TempDir dir;
  // Where a picture w x h stored with the orientation shows its stored pixel (x, y).
  const auto shown = [](int orientation, int x, int y, int w, int h) {
    switch (orientation) {
      case 3: return QPoint(w - 1 - x, h - 1 - y);  // turned half round
      case 6: return QPoint(h - 1 - y, x);          // the stored top row is the right-hand side
      case 8: return QPoint(y, w - 1 - x);          // the stored top row is the left-hand side
    }
    return QPoint(x, y);
  };
  // A small file is decoded from the copy of its head, a large one from the file itself: noise makes it large.
  for (const bool large : {false, true}) {
    const int w = large ? 320 : 48, h = large ? 208 : 32;
    QImage stored(w, h, QImage::Format_RGB32);
    stored.fill(qRgb(255, 255, 255));
    std::mt19937 random(7);
    if (large)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) stored.setPixel(x, y, static_cast<QRgb>(random()) | 0xff000000u);
    // Red in the stored top-left corner, blue in the top-right: where both land tells the turn.
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        stored.setPixel(x, y, qRgb(255, 0, 0));
        stored.setPixel(w - 16 + x, y, qRgb(0, 0, 255));
      }
    for (const int orientation : {3, 6, 8}) {
      const std::string name = std::string(large ? "large-" : "small-") + std::to_string(orientation) + ".jpg";
      WriteFile(dir / name, JpegWithOrientation(stored, orientation));
      if (large)
        ASSERT_GT(std::filesystem::file_size(dir / name), 64u * 1024) << name;
      else
        ASSERT_LT(std::filesystem::file_size(dir / name), 64u * 1024) << name;
      fw::Ref<fw::Picture> p = Open(dir / name);
      ASSERT_TRUE(p) << name;
      const bool swapped = orientation != 3;
      EXPECT_EQ(p->Width(), swapped ? h : w) << name;
      EXPECT_EQ(p->Height(), swapped ? w : h) << name;
      if (p->Width() != (swapped ? h : w)) continue;
      fw::Ref<fw::RGBSurface> s = p->RGBSurface();
      const QPoint red = shown(orientation, 8, 8, w, h), blue = shown(orientation, w - 9, 8, w, h);
      const fw::Color r = s->Pixel(red.x(), red.y()), b = s->Pixel(blue.x(), blue.y());
      EXPECT_TRUE(fw::Red(r) > 200 && fw::Green(r) < 60 && fw::Blue(r) < 60) << name << ": red corner";
      EXPECT_TRUE(fw::Blue(b) > 200 && fw::Red(b) < 60 && fw::Green(b) < 60) << name << ": blue corner";
    }
    // Qt's PNG and WebP readers ignore the block: ours turns the picture as Qt's TIFF reader does, from a
    // file small or large (where the WebP's block lies far past the head) and from bytes.
    for (int orientation = 1; orientation <= 8; ++orientation) {
      const QImage want = AsQtShowsATiff(stored, orientation);
      ASSERT_FALSE(want.isNull()) << orientation;
      for (const bool little : {true, false}) {
        const std::string exif = ExifBlock(orientation, little);
        const std::pair<const char*, std::string> files[] = {
            {".png", PngWithExif(stored, exif)},
            {".webp", WebpWithExif(stored, exif)},
            {"-exif-header.webp", WebpWithExif(stored, std::string("Exif\0\0", 6) + exif)}};
        for (const auto& [kind, bytes] : files) {
          const std::string name = std::string(large ? "large-" : "small-") + std::to_string(orientation) +
                                   (little ? "-II" : "-MM") + kind;
          ASSERT_FALSE(bytes.empty()) << name;
          ASSERT_EQ(bytes.size() > 64u * 1024, large) << name;
          WriteFile(dir / name, bytes);
          EXPECT_TRUE(Shows(Open(dir / name), want)) << name;
          EXPECT_TRUE(Shows(fw::DecodePictureBytes(QByteArray::fromStdString(bytes)), want)) << name << " as bytes";
        }
      }
    }
  }
  // A block that says nothing readable leaves the picture as stored.
  const QImage stored = Pattern(48, 32);
  for (const bool little : {true, false}) {
    const std::string blocks[] = {ExifBlock(6, little, 0xfffffff0u), ExifBlock(6, little).substr(0, 16),
                                  ExifBlock(9, little), ExifBlock(6, little, 8, 4)};
    for (const std::string& exif : blocks) {
      EXPECT_TRUE(Shows(fw::DecodePictureBytes(QByteArray::fromStdString(PngWithExif(stored, exif))), stored));
      EXPECT_TRUE(Shows(fw::DecodePictureBytes(QByteArray::fromStdString(WebpWithExif(stored, exif))), stored));
    }
  }
}

TEST(PictureFile, AnythingThatIsNoPictureGivesNilAtOnce) {
  TempDir dir;
  Save(Pattern(64, 64), dir / "good.png", "png");
  const std::string good = testing_support::ReadFile(dir / "good.png");
  WriteFile(dir / "empty.png", "");
  WriteFile(dir / "eight.png", good.substr(0, 8));
  WriteFile(dir / "half.png", good.substr(0, good.size() / 2));
  std::string flipped = good;
  for (std::size_t i = 40; i < flipped.size(); i += 7) flipped[i] = static_cast<char>(~flipped[i]);
  WriteFile(dir / "corrupt.png", flipped);
  WriteFile(dir / "text.png", "hello, this is not a picture\n");
  WriteFile(dir / "zero-width.png", PngDeclaring(0, 10));
  WriteFile(dir / "huge.png", PngDeclaring(0x7fffffff, 0x7fffffff));
  WriteFile(dir / "bomb.png", PngDeclaring(60000, 60000));
  WriteFile(dir / "huge.ppm", "P6 60000 60000 255\n" + std::string(16, '\0'));
  std::filesystem::create_directory(dir / "folder.png");
  ASSERT_EQ(mkfifo((dir / "fifo.png").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir / "zero.png");
  std::filesystem::create_symlink(dir / "missing.png", dir / "dangling.png");
  std::filesystem::create_symlink(dir / "loop2.png", dir / "loop1.png");
  std::filesystem::create_symlink(dir / "loop1.png", dir / "loop2.png");
  for (const char* name : {"empty.png", "eight.png", "half.png", "corrupt.png", "text.png", "zero-width.png",
                           "huge.png", "bomb.png", "huge.ppm", "folder.png", "fifo.png", "zero.png",
                           "dangling.png", "loop1.png", "missing.png"})
    EXPECT_FALSE(Open(dir / name)) << name;
  EXPECT_TRUE(Open(dir / "good.png"));
}

TEST(PictureFile, APictureTooLargeToSaveAsPNGIsRefused) {
  TempDir dir;
  // Found by the fuzzer: a BMP 1,048,777 pixels wide and one high.
  WriteFile(dir / "wide.bmp",
            QByteArray::fromBase64("Qk1GAAAAAAAAADUALAAoAAAAyQAQAAEAAAABABgAAAAAACC/AgATNgAAACgAAAAsAQAAAUF/f38=")
                .toStdString());
  EXPECT_FALSE(Open(dir / "wide.bmp"));
  constexpr std::uint32_t kSide = fw::kMaxPictureSide;
  WriteFile(dir / "tall.bmp", hostile::BmpDeclaring(1, kSide + 1, 4 * (kSide + 1)));
  EXPECT_FALSE(Open(dir / "tall.bmp"));
  // The widest that libpng still writes opens.
  WriteFile(dir / "widest.bmp", hostile::BmpDeclaring(kSide, 1, 3 * kSide));
  fw::Ref<fw::Picture> widest = Open(dir / "widest.bmp");
  ASSERT_TRUE(widest);
  EXPECT_EQ(widest->Width(), fw::kMaxPictureSide);
}

TEST(PictureFile, AnUnreadableFileGivesNil) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempDir dir;
  Save(Pattern(8, 8), dir / "locked.png", "png");
  std::filesystem::permissions(dir / "locked.png", std::filesystem::perms::none);
  EXPECT_FALSE(Open(dir / "locked.png"));
}

TEST(PictureFile, ASixtyMegapixelPhotographOpens) {
  TempDir dir;
  QImage photo(9000, 6700, QImage::Format_RGB32);
  photo.fill(qRgb(90, 140, 200));
  Save(photo, dir / "big.jpg", "jpeg", 90);
  fw::Ref<fw::Picture> p = Open(dir / "big.jpg");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Width(), 9000);
  EXPECT_EQ(p->Height(), 6700);
  EXPECT_NEAR(fw::Blue(p->RGBSurface()->Pixel(8999, 6699)), 200, 3);
}

TEST(PictureFile, PicturesConvertToQtImagesAndBack) {
  fw::Ref<fw::Picture> p = testing_support::MakePicture(5, 4, [](int x, int y) { return RGB(x * 50, y * 60, 7); });
  const QImage image = fw::ImageFromPicture(*p);
  EXPECT_EQ(image.pixel(4, 3), qRgb(200, 180, 7));
  fw::Ref<fw::Picture> back = fw::PictureFromImage(image);
  ASSERT_TRUE(back);
  EXPECT_EQ(std::memcmp(back->Bits(), p->Bits(), static_cast<std::size_t>(p->RowBytes() * p->Height())), 0);
  fw::Ref<fw::Picture> grey = testing_support::MakePicture(3, 1, [](int x, int) { return RGB(x * 100, x * 100, x * 100); }, 8);
  EXPECT_EQ(fw::ImageFromPicture(*grey).pixel(2, 0), qRgb(200, 200, 200));
}

namespace {

std::string Bmp(const std::string& info, const std::string& table, const std::string& pixels) {
  const auto offset = static_cast<std::uint32_t>(14 + info.size() + table.size());
  return "BM" + Le32(offset + static_cast<std::uint32_t>(pixels.size())) + Le32(0) + Le32(offset) + info + table + pixels;
}

std::string BmpInfo(std::uint32_t w, std::uint32_t h, std::uint32_t bits, std::uint32_t compression,
                    std::uint32_t colours = 0) {
  return Le32(40) + Le32(w) + Le32(h) + Le16(1) + Le16(bits) + Le32(compression) + Le32(0) + Le32(2835) +
         Le32(2835) + Le32(colours) + Le32(0);
}

// A TIFF of 16-bit samples stored plane by plane (PlanarConfiguration 2), one strip a plane; `alpha` adds an
// unassociated alpha plane.
std::string PlanarTiff(std::uint32_t w, std::uint32_t h, bool alpha) {
  const std::uint32_t planes = alpha ? 4 : 3, plane = w * h * 2;
  std::string data;
  for (std::uint32_t p = 0; p < planes; ++p)
    for (std::uint32_t i = 0; i < w * h; ++i) data += Le16(0x1234 * (p + 1) + i * 97);
  const auto at = [&] { return static_cast<std::uint32_t>(8 + data.size()); };
  const std::uint32_t bits = at();
  for (std::uint32_t p = 0; p < planes; ++p) data += Le16(16);
  const std::uint32_t offsets = at();
  for (std::uint32_t p = 0; p < planes; ++p) data += Le32(8 + p * plane);
  const std::uint32_t counts = at();
  for (std::uint32_t p = 0; p < planes; ++p) data += Le32(plane);
  std::string ifd;
  std::uint32_t entries = 0;
  const auto entry = [&](std::uint32_t tag, std::uint32_t type, std::uint32_t count, std::uint32_t value) {
    ifd += Le16(tag) + Le16(type) + Le32(count) + Le32(value);  // a short value sits in the word's low half
    ++entries;
  };
  entry(256, 3, 1, w);
  entry(257, 3, 1, h);
  entry(258, 3, planes, bits);
  entry(259, 3, 1, 1);  // no compression
  entry(262, 3, 1, 2);  // RGB
  entry(273, 4, planes, offsets);
  entry(277, 3, 1, planes);
  entry(278, 3, 1, h);
  entry(279, 4, planes, counts);
  entry(284, 3, 1, 2);  // planar
  if (alpha) entry(338, 3, 1, 2);
  return std::string("II*\0", 4) + Le32(at()) + data + Le16(entries) + ifd + Le32(0);
}

std::string Le24(std::uint32_t v) { return Le32(v).substr(0, 3); }

std::string RiffChunk(const std::string& type, const std::string& data) {
  return type + Le32(static_cast<std::uint32_t>(data.size())) + data + std::string(data.size() % 2, '\0');
}

// An animated WebP without transparency on a canvas of `canvas` whose first frame, `frame` at `at` (even
// offsets), covers only part of it.
std::string WebpAnimation(QSize canvas, const QImage& frame, QPoint at) {
  const std::string still = hostile::Encode(frame, "webp", false, 100);  // lossless: a single VP8L chunk
  const std::string bitstream = still.substr(12);
  const std::string vp8x = std::string("\x02\0\0\0", 4) + Le24(canvas.width() - 1) + Le24(canvas.height() - 1);
  const std::string anim = Le32(0xff00ff00u) + Le16(0);
  const std::string anmf = Le24(at.x() / 2) + Le24(at.y() / 2) + Le24(frame.width() - 1) + Le24(frame.height() - 1) +
                           Le24(100) + std::string(1, '\0') + bitstream;
  const std::string body = "WEBP" + RiffChunk("VP8X", vp8x) + RiffChunk("ANIM", anim) + RiffChunk("ANMF", anmf);
  return "RIFF" + Le32(static_cast<std::uint32_t>(body.size())) + body;
}

// Encoded bytes as another program offers them on the X clipboard: asked for image data, Qt decodes them itself.
class OfferedBytes : public QMimeData {
 public:
  OfferedBytes(QString type, QByteArray bytes) : type_(std::move(type)), bytes_(std::move(bytes)) {}
  QStringList formats() const override { return {type_}; }
  bool hasFormat(const QString& format) const override {
    return format == type_ || format == QStringLiteral("application/x-qt-image");
  }

 protected:
  QVariant retrieveData(const QString& format, QMetaType) const override {
    if (format == QStringLiteral("application/x-qt-image")) return QImage::fromData(bytes_);
    return format == type_ ? QVariant(bytes_) : QVariant();
  }

 private:
  QString type_;
  QByteArray bytes_;
};

// glibc fills fresh memory with the complement of the perturb byte, and so gives each decode another heap.
// AddressSanitizer ignores it; its own fill is no white either.
template <typename Decode>
fw::Ref<fw::Picture> UnderHeap(int perturb, const Decode& decode) {
  mallopt(M_PERTURB, perturb);
  fw::Ref<fw::Picture> picture = decode();
  mallopt(M_PERTURB, 0);
  return picture;
}

}  // namespace

TEST(PictureFile, WhatABrokenFileDoesNotGiveIsWhiteWhateverTheHeapHeld) {
  struct Broken {
    std::string name, type, bytes;
    int width, height;
    // The colour each pixel must show; none where the file gives a pixel that only has to be the same each time.
    std::function<std::optional<QRgb>(int x, int y)> want;
  };
  const QRgb white = qRgb(255, 255, 255);
  std::vector<Broken> files;
  // Cut short: the rows a BMP stores bottom up stop after the lowest ten.
  const auto colour = [](int x, int y) { return qRgb(x * 6, y * 8, 90); };
  const auto lowestTen = [&](int x, int y) { return y >= 20 ? colour(x, y) : white; };
  std::string rows24, rows32;
  for (int y = 29; y >= 20; --y)
    for (int x = 0; x < 40; ++x) {
      const QRgb c = colour(x, y);
      rows24 += {static_cast<char>(qBlue(c)), static_cast<char>(qGreen(c)), static_cast<char>(qRed(c))};
      rows32 += {static_cast<char>(qBlue(c)), static_cast<char>(qGreen(c)), static_cast<char>(qRed(c)), '\xff'};
    }
  files.push_back({"cut.bmp", "image/bmp", Bmp(BmpInfo(40, 30, 24, 0), "", rows24), 40, 30, lowestTen});
  // Announced as RGB32 by Qt's BMP reader, read as ARGB32: a version 4 header with an alpha mask.
  const std::string info4 = Le32(108) + BmpInfo(40, 30, 32, 0).substr(4) + Le32(0xff0000) + Le32(0xff00) + Le32(0xff) +
                            Le32(0xff000000u) + std::string(52, '\0');
  files.push_back({"cut32.bmp", "image/bmp", Bmp(info4, "", rows32), 40, 30, lowestTen});
  // One bit a pixel, white and black, stripes of eight pixels.
  std::string rows1;
  for (int y = 29; y >= 20; --y)
    for (int k = 0; k < 40; ++k) rows1 += (k + y) % 2 ? '\xff' : '\0';
  files.push_back({"cut1.bmp", "image/bmp", Bmp(BmpInfo(320, 30, 1, 0, 2), std::string("\xff\xff\xff\0\0\0\0\0", 8), rows1),
                   320, 30, [&](int x, int y) { return y >= 20 && (x / 8 + y) % 2 ? qRgb(0, 0, 0) : white; }});
  // Run-length coded, bottom up: a run, a jump of ten along and two up, a run, an end of line, a run, the end.
  // Where the pixels given lie, in rows from the bottom.
  const auto runs = [](int x, int row, int a, int b, int c) -> std::optional<int> {
    if (row == 0 && x < 5) return a;
    if (row == 2 && x >= 15 && x < 19) return b;
    if (row == 3 && x < 6) return c;
    return std::nullopt;
  };
  // Eight bits a pixel and a full colour table whose last colour is not white.
  std::string table256;
  for (int i = 0; i < 256; ++i) table256 += {static_cast<char>(i * 7), static_cast<char>(255 - i), static_cast<char>(i), '\0'};
  files.push_back({"rle8.bmp", "image/bmp",
                   Bmp(BmpInfo(64, 32, 8, 1), table256, std::string("\x05\x03\0\x02\x0a\x02\x04\x07\0\0\x06\x01\0\x01", 14)),
                   64, 32, [&](int x, int y) {
                     const std::optional<int> i = runs(x, 31 - y, 3, 7, 1);
                     return i ? qRgb(*i, 255 - *i, (*i * 7) & 255) : white;
                   }});
  // Four bits a pixel and a table of sixteen colours; a run alternates the two indices of its byte.
  std::string table16;
  for (int i = 0; i < 16; ++i) table16 += {static_cast<char>(255 - i * 16), '\x80', static_cast<char>(i * 16), '\0'};
  files.push_back({"rle4.bmp", "image/bmp",
                   Bmp(BmpInfo(64, 32, 4, 2, 16), table16, std::string("\x05\x34\0\x02\x0a\x02\x04\x77\0\0\x06\x12\0\x01", 14)),
                   64, 32, [&](int x, int y) {
                     const std::optional<int> i = runs(x, 31 - y, x % 2 ? 4 : 3, 7, x % 2 ? 2 : 1);
                     return i ? qRgb(*i * 16, 128, 255 - *i * 16) : white;
                   }});
  // Qt's TIFF reader takes only the first plane into each row: the first third (quarter with alpha) of the row's
  // bytes, read as whole pixels.
  files.push_back({"planar.tif", "image/tiff", PlanarTiff(24, 16, false), 24, 16,
                   [&](int x, int) { return x >= 8 ? std::optional<QRgb>(white) : std::nullopt; }});
  files.push_back({"planar-alpha.tif", "image/tiff", PlanarTiff(24, 16, true), 24, 16,
                   [&](int x, int) { return x >= 6 ? std::optional<QRgb>(white) : std::nullopt; }});
  QImage frame(10, 6, QImage::Format_RGB32);
  frame.fill(qRgb(200, 30, 40));
  files.push_back({"animation.webp", "image/webp", WebpAnimation(QSize(40, 30), frame, QPoint(4, 6)), 40, 30,
                   [&](int x, int y) { return QRect(4, 6, 10, 6).contains(x, y) ? qRgb(200, 30, 40) : white; }});
  // An icon's run-length data that stops after the red of its upper half: a run of 128 of 200.
  const std::string icon = "is32" + Be32(10) + "\xfd\xc8";
  files.push_back({"short.icns", "image/x-icns", "icns" + Be32(8 + static_cast<std::uint32_t>(icon.size())) + icon, 16,
                   16, [&](int, int y) { return y < 8 ? qRgb(200, 255, 255) : white; }});

  TempDir dir;
  fw::Ref<fw::Clipboard> clipboard = fw::MakeRef<fw::Clipboard>();
  for (const Broken& file : files) {
    WriteFile(dir / file.name, file.bytes);
    for (const bool pasted : {false, true}) {
      const std::string how = file.name + (pasted ? " pasted" : " opened");
      const auto decode = [&] {
        if (!pasted) return Open(dir / file.name);
        QGuiApplication::clipboard()->setMimeData(new OfferedBytes(QString::fromStdString(file.type),
                                                                   QByteArray::fromStdString(file.bytes)));
        return clipboard->Picture();
      };
      const fw::Ref<fw::Picture> first = UnderHeap(0x11, decode), second = UnderHeap(0xee, decode);
      ASSERT_TRUE(first && second) << how;
      ASSERT_EQ(first->Width(), file.width) << how;
      ASSERT_EQ(first->Height(), file.height) << how;
      ASSERT_EQ(second->Width(), file.width) << how;
      EXPECT_EQ(std::memcmp(first->Bits(), second->Bits(), static_cast<std::size_t>(first->RowBytes() * file.height)), 0)
          << how << ": another picture under another heap";
      fw::Ref<fw::RGBSurface> s = first->RGBSurface();
      int wrong = 0;
      std::string firstWrong;
      for (int y = 0; y < file.height; ++y)
        for (int x = 0; x < file.width; ++x)
          if (const std::optional<QRgb> want = file.want(x, y);
              want && s->Pixel(x, y) != RGB(qRed(*want), qGreen(*want), qBlue(*want)) && !wrong++)
            firstWrong = std::to_string(x) + "," + std::to_string(y);
      EXPECT_EQ(wrong, 0) << how << ": first at " << firstWrong;
    }
  }
  QGuiApplication::clipboard()->clear();
}

TEST(PictureFile, AFileItsContentDoesNotTellIsReadByTheReaderItsSuffixNames) {
  TempDir dir;
  const QImage image = Pattern(33, 17);
  // An uncompressed true-colour TGA without an image ID, top row first: its first bytes, 00 00 02 00, look like
  // a cursor to the ICO reader, which claims the file and then fails on it.
  std::string tga = std::string("\0\0\x02", 3) + std::string(9, '\0') + Le16(33) + Le16(17) + "\x18\x20";
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 33; ++x) {
      const QRgb c = image.pixel(x, y);
      tga += {static_cast<char>(qBlue(c)), static_cast<char>(qGreen(c)), static_cast<char>(qRed(c))};
    }
  tga += std::string(8, '\0') + "TRUEVISION-XFILE." + std::string(1, '\0');
  WriteFile(dir / "picture.tga", tga);
  // A BMP without its file header, which no reader tells from the content; the suffix in capitals.
  WriteFile(dir / "picture.DIB", hostile::Encode(image, "bmp").substr(14));
  for (const char* name : {"picture.tga", "picture.DIB"}) {
    fw::Ref<fw::Picture> p = Open(dir / name);
    ASSERT_TRUE(p) << name;
    ASSERT_EQ(p->Width(), 33) << name;
    ASSERT_EQ(p->Height(), 17) << name;
    fw::Ref<fw::RGBSurface> s = p->RGBSurface();
    int wrong = 0;
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 33; ++x) wrong += s->Pixel(x, y) != (image.pixel(x, y) & 0xffffffu);
    EXPECT_EQ(wrong, 0) << name;
  }
  // The reader a suffix names still checks the header: the WBMP reader would read a PNG cut short (which the PNG
  // reader claims and fails on) as a picture of noise.
  QImage noise(64, 64, QImage::Format_RGB32);
  std::mt19937 random(11);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) noise.setPixel(x, y, static_cast<QRgb>(random()) | 0xff000000u);
  const std::string png = hostile::Encode(noise, "png");
  ASSERT_GT(png.size(), 1200u);
  WriteFile(dir / "cut.wbmp", png.substr(0, 1200));
  EXPECT_FALSE(Open(dir / "cut.wbmp"));
}

TEST(PictureFile, APictureTooLargeAsItsReaderHoldsItIsRefusedBeforeItsMemoryIsTaken) {
  // 9000 x 8000 pixels at 16 bits a channel: 288 MB as a picture, 576 MB as Qt's TIFF reader holds it.
  TempDir dir;
  std::string tiff = std::string("II*\0", 4) + Le32(8) + Le16(9);
  for (const auto& [tag, type, value] : std::initializer_list<std::array<std::uint32_t, 3>>{
           {256, 4, 9000}, {257, 4, 8000}, {258, 3, 16}, {259, 3, 1}, {262, 3, 2}, {273, 4, 200},
           {277, 3, 3}, {278, 4, 8000}, {279, 4, 16}})
    tiff += Le16(tag) + Le16(type) + Le32(1) + Le32(value);
  tiff += Le32(0) + std::string(200 + 16 - (tiff.size() + 4), '\0');
  WriteFile(dir / "deep.tif", tiff);
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  EXPECT_FALSE(Open(dir / "deep.tif"));
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 128 * 1024) << "kilobytes of peak memory taken";
}
