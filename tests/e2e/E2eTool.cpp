// What the end-to-end journey needs besides the program: grey pictures to feed it, and a plain,
// independent statement of the dithering steps to check what it wrote.
//   E2eTool grey <file.png> <width> <height> <variant>     writes a grey picture
//   E2eTool check <source> <written.png> <contrast 0|1>     exit 0 when the PNG is the source dithered
//   E2eTool flat <file.png> <width> <height> <level>         writes a picture of one grey level
//   E2eTool count <screen.xwd> <x> <y> <w> <h> <level>       prints how many pixels of that rectangle of
//                                                            a screen dump are that grey level
//   E2eTool title <window id>                                prints the window's WM_NAME and _NET_WM_NAME,
//                                                            as a window manager reads them
//   E2eTool scene <file.png> <width> <height>                writes a shaded ball on a floor under a sky
//   E2eTool shot <screen.xwd> <x> <y> <w> <h> <file.png>     writes that rectangle of a screen dump
//   E2eTool icon <window id> <picture.png>                   exit 0 when the window's _NET_WM_ICON holds
//                                                            that picture at its own size, pixel for pixel
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <xcb/xcb.h>

namespace {

int MakeGrey(const char* path, int w, int h, int variant) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int v = (x * 255 / std::max(w - 1, 1) + y * 97 / std::max(h - 1, 1) + variant * 13) % 256;
      image.setPixel(x, y, qRgb(v, v, v));
    }
  return image.save(QString::fromLocal8Bit(path), "PNG") ? 0 : 1;
}

// Grey pictures in, so the grey conversion is the identity: diffuse, six neighbours, each share the
// truncated product of the error and the factor, every sum clamped to 0..255 as it is stored.
std::vector<int> Dither(const QImage& source, bool contrast) {
  const int w = source.width(), h = source.height();
  const double factor = contrast ? 0.125 : 1.0 / 6.0;
  std::vector<int> level(static_cast<std::size_t>(w) * h), out(level.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) level[static_cast<std::size_t>(y) * w + x] = qRed(source.pixel(x, y));
  const int dx[6] = {1, 2, -1, 0, 1, 0}, dy[6] = {0, 0, 1, 1, 1, 2};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int old = level[static_cast<std::size_t>(y) * w + x];
      const int now = old > 127 ? 255 : 0;
      out[static_cast<std::size_t>(y) * w + x] = now;
      const int share = static_cast<int>(std::trunc(static_cast<double>(old - now) * factor));
      for (int k = 0; k < 6; ++k) {
        const int nx = x + dx[k], ny = y + dy[k];
        if (nx < 0 || nx >= w || ny >= h) continue;
        int& v = level[static_cast<std::size_t>(ny) * w + nx];
        v = std::min(255, std::max(0, v + share));
      }
    }
  return out;
}

int Check(const char* sourcePath, const char* writtenPath, bool contrast) {
  const QImage source(QString::fromLocal8Bit(sourcePath));
  const QImage written = QImage(QString::fromLocal8Bit(writtenPath)).convertToFormat(QImage::Format_RGB32);
  if (source.isNull() || written.isNull()) {
    std::fprintf(stderr, "check: cannot read %s or %s\n", sourcePath, writtenPath);
    return 1;
  }
  if (source.size() != written.size()) {
    std::fprintf(stderr, "check: %s has another size\n", writtenPath);
    return 1;
  }
  const std::vector<int> want = Dither(source, contrast);
  for (int y = 0; y < source.height(); ++y)
    for (int x = 0; x < source.width(); ++x) {
      const QRgb p = written.pixel(x, y);
      const int expected = want[static_cast<std::size_t>(y) * source.width() + x];
      if (qRed(p) != expected || qGreen(p) != expected || qBlue(p) != expected) {
        std::fprintf(stderr, "check: %s differs at %d,%d\n", writtenPath, x, y);
        return 1;
      }
    }
  return 0;
}

int MakeFlat(const char* path, int w, int h, int level) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(qRgb(level, level, level));
  return image.save(QString::fromLocal8Bit(path), "PNG") ? 0 : 1;
}

// A screen dump in the X window dump format, as a virtual display's frame buffer keeps it: a header of
// big-endian 32-bit words, a colour map, then rows of 32-bit pixels. Null when it is none.
QImage ReadDump(const char* path) {
  QFile file(QString::fromLocal8Bit(path));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray dump = file.readAll();
  auto word = [&](int i) {
    const auto* p = reinterpret_cast<const unsigned char*>(dump.constData()) + 4 * i;
    return static_cast<long>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
  };
  if (dump.size() < 100 || word(11) != 32) return {};  // 32 bits a pixel
  const long start = word(0) + 12 * word(19), rowBytes = word(12), width = word(4), height = word(5);
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || rowBytes < 4 * width ||
      start + height * rowBytes > dump.size())
    return {};
  const bool lsbFirst = word(7) == 0;
  QImage screen(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
  for (long y = 0; y < height; ++y) {
    const auto* p = reinterpret_cast<const unsigned char*>(dump.constData()) + start + y * rowBytes;
    auto* out = reinterpret_cast<QRgb*>(screen.scanLine(static_cast<int>(y)));
    for (long x = 0; x < width; ++x, p += 4)
      out[x] = lsbFirst ? qRgb(p[2], p[1], p[0]) : qRgb(p[1], p[2], p[3]);
  }
  return screen;
}

int Count(const char* path, int x0, int y0, int w, int h, int level) {
  const QImage screen = ReadDump(path);
  if (screen.isNull()) return 1;
  long count = 0;
  for (int y = std::max(y0, 0); y < std::min(y0 + h, screen.height()); ++y)
    for (int x = std::max(x0, 0); x < std::min(x0 + w, screen.width()); ++x)
      if (screen.pixel(x, y) == qRgb(level, level, level)) ++count;
  std::printf("%ld\n", count);
  return 0;
}

int Shot(const char* path, int x, int y, int w, int h, const char* out) {
  const QImage screen = ReadDump(path);
  if (screen.isNull()) return 1;
  return screen.copy(x, y, w, h).save(QString::fromLocal8Bit(out), "PNG") ? 0 : 1;
}

// Soft light on a round surface and a floor: what one bit of error diffusion shows off best.
int MakeScene(const char* path, int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, h * 0.6);
  sky.setColorAt(0, QColor(40, 70, 140));
  sky.setColorAt(1, QColor(235, 225, 210));
  painter.fillRect(0, 0, w, h, sky);
  QLinearGradient floor(0, h * 0.6, 0, h);
  floor.setColorAt(0, QColor(150, 140, 120));
  floor.setColorAt(1, QColor(40, 35, 30));
  painter.fillRect(QRectF(0, h * 0.6, w, h * 0.4), floor);
  const QPointF centre(w * 0.5, h * 0.52);
  const double radius = std::min(w, h) * 0.3;
  const QPointF under(centre.x() + radius * 0.3, centre.y() + radius * 0.95);
  QRadialGradient shadow(under, radius * 1.1);
  shadow.setColorAt(0, QColor(0, 0, 0, 150));
  shadow.setColorAt(1, QColor(0, 0, 0, 0));
  painter.setPen(Qt::NoPen);
  painter.setBrush(shadow);
  painter.drawEllipse(under, radius * 1.1, radius * 0.25);
  QRadialGradient ball(centre, radius, centre - QPointF(radius * 0.45, radius * 0.45));
  ball.setColorAt(0, QColor(255, 250, 240));
  ball.setColorAt(0.35, QColor(200, 120, 90));
  ball.setColorAt(1, QColor(30, 15, 10));
  painter.setBrush(ball);
  painter.drawEllipse(centre, radius, radius);
  painter.end();
  return image.save(QString::fromLocal8Bit(path), "PNG") ? 0 : 1;
}

// One property of an X window as text; "(none)" when the window has no such property.
std::string PropertyText(xcb_connection_t* c, xcb_window_t window, const char* name) {
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  if (!atom) return "(no atom)";
  xcb_get_property_reply_t* reply =
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
  std::free(atom);
  if (!reply) return "(no window)";
  std::string text;
  if (reply->type == XCB_ATOM_NONE) {
    text = "(none)";
  } else {
    text.push_back('\'');
    text.append(static_cast<const char*>(xcb_get_property_value(reply)),
                static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    text.push_back('\'');
  }
  std::free(reply);
  return text;
}

int Title(const char* id) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "title: no display\n");
    xcb_disconnect(c);
    return 1;
  }
  const auto window = static_cast<xcb_window_t>(std::strtoul(id, nullptr, 0));
  std::printf("WM_NAME %s _NET_WM_NAME %s\n", PropertyText(c, window, "WM_NAME").c_str(),
              PropertyText(c, window, "_NET_WM_NAME").c_str());
  xcb_disconnect(c);
  return 0;
}

// The icon a window manager and a task bar show: _NET_WM_ICON is a run of pictures, each its width, its
// height and its pixels as 32-bit ARGB words.
int Icon(const char* id, const char* picturePath) {
  const QImage want = QImage(QString::fromLocal8Bit(picturePath)).convertToFormat(QImage::Format_ARGB32);
  if (want.isNull()) {
    std::fprintf(stderr, "icon: cannot read %s\n", picturePath);
    return 1;
  }
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "icon: no display\n");
    xcb_disconnect(c);
    return 1;
  }
  const auto window = static_cast<xcb_window_t>(std::strtoul(id, nullptr, 0));
  const char name[] = "_NET_WM_ICON";
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
  xcb_get_property_reply_t* reply = nullptr;
  if (atom) {
    const auto asked = xcb_get_property(c, 0, window, atom->atom, XCB_ATOM_CARDINAL, 0, 1u << 24);
    reply = xcb_get_property_reply(c, asked, nullptr);
    std::free(atom);
  }
  bool found = false;
  std::string sizes;
  if (reply && reply->format == 32) {
    const auto* words = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    const auto count = static_cast<std::size_t>(xcb_get_property_value_length(reply)) / 4;
    for (std::size_t at = 0; at + 2 <= count;) {
      const std::uint32_t w = words[at], h = words[at + 1];
      at += 2;
      if (std::uint64_t{w} * h > count - at) break;
      char size[32];
      std::snprintf(size, sizeof size, " %ux%u", w, h);
      sizes += size;
      if (static_cast<int>(w) == want.width() && static_cast<int>(h) == want.height()) {
        bool same = true;
        for (int y = 0; y < want.height() && same; ++y) {
          const std::uint32_t* row = words + at + static_cast<std::size_t>(y) * w;
          for (int x = 0; x < want.width() && same; ++x) same = row[x] == want.pixel(x, y);
        }
        found = found || same;
      }
      at += std::size_t{w} * h;
    }
  }
  std::free(reply);
  xcb_disconnect(c);
  if (!found)
    std::fprintf(stderr, "icon: the window's icon is not %s (it holds:%s)\n", picturePath,
                 sizes.empty() ? " nothing" : sizes.c_str());
  return found ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "grey") return MakeGrey(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  if (argc == 5 && std::string(argv[1]) == "check") return Check(argv[2], argv[3], std::atoi(argv[4]) != 0);
  if (argc == 6 && std::string(argv[1]) == "flat") return MakeFlat(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  if (argc == 8 && std::string(argv[1]) == "count")
    return Count(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]), std::atoi(argv[7]));
  if (argc == 3 && std::string(argv[1]) == "title") return Title(argv[2]);
  if (argc == 5 && std::string(argv[1]) == "scene") return MakeScene(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  if (argc == 8 && std::string(argv[1]) == "shot")
    return Shot(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]), argv[7]);
  if (argc == 4 && std::string(argv[1]) == "icon") return Icon(argv[2], argv[3]);
  std::fprintf(stderr, "usage: E2eTool grey <file> <w> <h> <variant> | check <source> <written> <contrast> | "
                       "flat <file> <w> <h> <level> | count <xwd> <x> <y> <w> <h> <level> | title <window id> | "
                       "icon <window id> <png> | scene <file> <w> <h> | shot <xwd> <x> <y> <w> <h> <file>\n");
  return 2;
}
