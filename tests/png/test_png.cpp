// The PNG plug-in family, loaded as the program loads it: SaveAsPNGQZB, PNGOptimizerQZB, BundleFolderQZB.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Deflate.h"
#include "PngCodec.h"
#include "TestSupport.h"
#include "framework/FolderItem.h"
#include "framework/Picture.h"
#include "framework/PictureFile.h"
#include "framework/PluginHost.h"
#include "framework/PluginObject.h"

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Checks the PNG plug-in family through the entry points the plug-in host finds by these key
// strings: a picture saver, an optimiser object that rewrites one PNG file as another, and a
// routine returning the bundle folder; the codec's row filters and deflate wrapper are also called
// directly. Outputs are judged from outside. Chunks splits a file into typed chunks, HeaderOf and
// GammaOf read IHDR and gAMA, and Decode expands any PNG through libpng to 16-bit RGBA, so files
// of different formats compare pixel for pixel. Inputs come from MakeStored, which packs samples
// into stored rows, and from Encode, which writes those rows with libpng's defaults. The fixture
// loads the bundle plug-ins once per suite, and its helpers set each optimiser object's flags and
// files before Run calls the entry point.
constexpr const char* kSaveKey = "Folderitem.SaveAsPNGQZB(pic as picture, gamma as single) as boolean";
constexpr const char* kOptimizeKey = "PNGOptimizerQZB.Optimize as boolean";
constexpr const char* kOptimizerInitKey = "PNGOptimizerQZB.__init";
constexpr const char* kOptimizerExitKey = "PNGOptimizerQZB.__exit";
constexpr const char* kBundleKey = "application.BundleFolderQZB as folderitem";

using SaveFn = bool (*)(REALfolderItem, REALpicture, float);
using OptimizeFn = bool (*)(REALobject);
using BundleFn = REALfolderItem (*)(REALobject);

// ---- PNG files seen from outside ----

std::uint32_t Be32(const std::string& s, std::size_t at) {
  // Reads four bytes as a big-endian unsigned value, the form PNG uses for chunk lengths and IHDR
  // fields. Each char goes through unsigned char first, so bytes above 0x7F don't sign-extend:
  // bytes 00 00 01 2C give 300. The caller must keep at + 3 inside the string.
  return (std::uint32_t{static_cast<unsigned char>(s[at])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(s[at + 1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(s[at + 2])} << 8) | static_cast<unsigned char>(s[at + 3]);
}

// One chunk's four-letter type and its data bytes, without its length and CRC fields.
struct Chunk {
  std::string type;
  std::string data;
};

// Walks a PNG chunk by chunk after its 8-byte signature and returns them in file order; CRCs are
// not checked.
std::vector<Chunk> Chunks(const std::string& file) {
  std::vector<Chunk> chunks;
  // Each chunk needs 12 bytes of framing (length, type, CRC) around its data, so fewer than 12
  // remaining bytes end the walk.
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::uint32_t length = Be32(file, at);
    // A chunk whose stated length runs past the end stops the walk, so a truncated file yields
    // only its whole chunks.
    if (at + 12 + length > file.size()) break;
    chunks.push_back({file.substr(at + 4, 4), file.substr(at + 8, length)});
    // Example: an IHDR chunk holds 13 data bytes and so spans 25 bytes, which puts the next chunk
    // at offset 8 + 25 = 33.
    at += 12 + length;
  }
  return chunks;
}

// The chunk types alone, in file order, with duplicates kept.
std::vector<std::string> ChunkTypes(const std::string& file) {
  std::vector<std::string> types;
  for (const Chunk& c : Chunks(file)) types.push_back(c.type);
  return types;
}

// True when at least one chunk of this exact four-letter type appears anywhere in the file.
bool HasChunk(const std::string& file, const std::string& type) {
  const auto types = ChunkTypes(file);
  return std::find(types.begin(), types.end(), type) != types.end();
}

// The four IHDR fields the tests check. A colorType of -1 marks a header that could not be read,
// because 0 is a valid colour type (grey).
struct Header {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bitDepth = 0;
  int colorType = -1;
};

// Returns the default Header unless the file starts with the PNG signature and its first chunk is
// an IHDR of exactly 13 bytes, so callers can compare fields without checking first.
Header HeaderOf(const std::string& file) {
  Header h;
  const auto chunks = Chunks(file);
  if (file.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) != 0 || chunks.empty() || chunks[0].type != "IHDR" ||
      chunks[0].data.size() != 13)
    return h;
  h.width = Be32(chunks[0].data, 0);
  h.height = Be32(chunks[0].data, 4);
  // IHDR data is width (0..3), height (4..7), bit depth (8), colour type (9), then compression,
  // filter and interlace bytes (10..12).
  h.bitDepth = static_cast<unsigned char>(chunks[0].data[8]);
  h.colorType = static_cast<unsigned char>(chunks[0].data[9]);
  return h;
}

// Returns the first gAMA chunk holding exactly four bytes. PNG stores gamma times 100000, so a
// file saved with gamma 0.45455 reads back as 45455.
std::optional<std::uint32_t> GammaOf(const std::string& file) {
  for (const Chunk& c : Chunks(file))
    if (c.type == "gAMA" && c.data.size() == 4) return Be32(c.data, 0);
  return std::nullopt;
}

// Pixels as 16-bit RGBA, 8-bit samples widened by repetition, so files of any format compare.
struct Rgba16 {
  // Pixel dimensions as libpng reported them.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // width * height * 4 samples, row by row, each pixel as red, green, blue, alpha.
  std::vector<std::uint16_t> samples;
  // The defaulted comparison needs equal dimensions and every sample equal, so a single differing
  // pixel makes two decodes unequal.
  bool operator==(const Rgba16&) const = default;
};

// A read cursor over bytes owned by the caller, handed to libpng as its I/O pointer.
struct Reader {
  const std::string* bytes;
  std::size_t at;
};

// The libpng error handler: it drops the message and long-jumps back to the setjmp in DecodeInto
// or EncodeInto, so it never returns to libpng.
[[noreturn]] void JumpOnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Warnings are ignored, so benign ones neither print nor fail a decode.
void IgnoreWarning(png_structp, png_const_charp) {}

// libpng's read callback, which copies the next length bytes from the cursor and advances it.
void ReadBytes(png_structp png, png_bytep out, png_size_t length) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  // A request for more bytes than remain raises a libpng error, so a short file fails the decode
  // instead of reading past the string. at never exceeds size, so the subtraction cannot wrap.
  if (r->bytes->size() - r->at < length) png_error(png, "short");
  std::memcpy(out, r->bytes->data() + r->at, length);
  r->at += length;
}

// Only plain locals in the frame that jumps; the pixel vector belongs to the caller.
bool DecodeInto(const std::string& bytes, Rgba16& out, std::vector<png_bytep>& rows) {
  // The reader lives in this frame only for the read; libpng reaches it through the I/O pointer.
  Reader reader{&bytes, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &JumpOnError, &IgnoreWarning);
  png_infop info = png_create_info_struct(png);
  // Any libpng error below lands here with a nonzero result. The structs are freed and false is
  // returned, though out may already be partly filled.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &reader, &ReadBytes);
  // Reads the signature and every chunk up to the image data, so a damaged header fails here.
  png_read_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  const int colorType = png_get_color_type(png, info);
  // expand turns palette, low-bit grey and tRNS into full samples with alpha, and expand_16 widens
  // 8-bit samples to 16 by repetition.
  png_set_expand(png);
  png_set_expand_16(png);
  png_set_gray_to_rgb(png);
  // A filler alpha of 0xFFFF is added only when the file has neither an alpha channel nor tRNS,
  // since expand already makes alpha from tRNS; every pixel thus ends as four 16-bit samples.
  if (!(colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
    png_set_filler(png, 0xffff, PNG_FILLER_AFTER);
  // PNG stores 16-bit samples big-endian. Swapping on little-endian hosts lets the bytes land as
  // native uint16_t values in samples.
  if (std::endian::native == std::endian::little) png_set_swap(png);
  // Makes png_read_image merge Adam7 passes into whole rows, so interlaced and plain files decode
  // alike.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // After the transforms each row must be width * 8 bytes (four 16-bit samples per pixel). Any
  // other layout fails the decode instead of overrunning the rows below.
  if (png_get_rowbytes(png, info) != std::size_t{out.width} * 8) png_error(png, "layout");
  // Zeroed first so the row pointers below address a buffer that already has its final size.
  out.samples.assign(std::size_t{out.width} * out.height * 4, 0);
  rows.resize(out.height);
  for (std::uint32_t y = 0; y < out.height; ++y)
    rows[y] = reinterpret_cast<png_bytep>(out.samples.data() + std::size_t{y} * out.width * 4);
  png_read_image(png, rows.data());
  // Reads through IEND, so a file cut after its image data still fails the decode.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// nullopt on any libpng error. The result and row pointers are locals here, outside the frame that
// jumps.
std::optional<Rgba16> Decode(const std::string& bytes) {
  Rgba16 out;
  std::vector<png_bytep> rows;
  if (!DecodeInto(bytes, out, rows)) return std::nullopt;
  return out;
}

// ---- PNG files made for the optimiser ----

// A PNG to make: its header, its rows as stored, and the chunks that go with them.
struct StoredPng {
  // Header fields passed to png_set_IHDR as they stand; interlace selects Adam7.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int colorType = PNG_COLOR_TYPE_RGB;
  int bitDepth = 8;
  bool interlace = false;
  // Rows are packed with no filter bytes, RowBytes(*this) each, most significant bits first below
  // 8 bits.
  std::vector<std::uint8_t> raw;  // stored rows
  // Empty or unset fields write no chunk. palette becomes PLTE, paletteAlpha and key become tRNS,
  // and gamma is in 100000ths for gAMA.
  std::vector<png_color> palette;
  std::vector<png_byte> paletteAlpha;
  std::optional<png_color_16> key;
  std::optional<png_fixed_point> gamma;
};

// Samples per pixel for a PNG colour type. A palette pixel is one index, and any type not listed,
// RGB_ALPHA among them, counts as 4.
int Channels(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
      return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    default:
      return 4;
  }
}

// Bits per row rounded up to whole bytes. For example, 45 one-bit grey pixels take (45 + 7) / 8 =
// 6 bytes, and 45 sixteen-bit RGB pixels take 45 * 48 / 8 = 270.
std::size_t RowBytes(const StoredPng& s) {
  return (std::size_t{s.width} * static_cast<std::size_t>(Channels(s.colorType) * s.bitDepth) + 7) / 8;
}

// A PNG whose stored sample (x, y, channel) is sample(x, y, channel), masked to the bit depth.
StoredPng MakeStored(std::uint32_t width, std::uint32_t height, int colorType, int bitDepth,
                     const std::function<std::uint32_t(std::uint32_t, std::uint32_t, int)>& sample) {
  StoredPng s;
  s.width = width;
  s.height = height;
  s.colorType = colorType;
  s.bitDepth = bitDepth;
  const std::size_t rowBytes = RowBytes(s);
  // Zero-filled, because sub-byte samples are ORed in and unwritten trailing bits must stay zero.
  s.raw.assign(rowBytes * height, 0);
  const int channels = Channels(colorType);
  // Keeps the low bitDepth bits, so generators may return wider values. At depth 1, Photo(x, y, c)
  // * 257 keeps only its lowest bit.
  const std::uint32_t mask = bitDepth == 16 ? 0xFFFF : (1u << bitDepth) - 1;
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = s.raw.data() + rowBytes * y;
    // The bit position restarts at every row, so each row begins on a byte boundary as PNG
    // requires.
    std::size_t bit = 0;
    for (std::uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c, bit += static_cast<std::size_t>(bitDepth)) {
        const std::uint32_t v = sample(x, y, c) & mask;
        if (bitDepth == 16) {
          // Sixteen-bit samples are written big-endian: high byte first.
          row[bit / 8] = static_cast<std::uint8_t>(v >> 8);
          row[bit / 8 + 1] = static_cast<std::uint8_t>(v);
        } else if (bitDepth == 8) {
          row[bit / 8] = static_cast<std::uint8_t>(v);
        } else {
          // Below 8 bits, samples are packed from the top of the byte. At depth 2 with bit = 2 the
          // shift is 8 - 2 - 2 = 4, putting the second sample in bits 5 and 4.
          row[bit / 8] |= static_cast<std::uint8_t>(v << (8 - bitDepth - static_cast<int>(bit % 8)));
        }
      }
  }
  return s;
}

// The rows of a PNG to make, as the codec holds them.
pngfamily::StoredRows StoredRowsOf(const StoredPng& s) {
  pngfamily::StoredRows rows;
  rows.width = s.width;
  rows.height = s.height;
  rows.rowBytes = RowBytes(s);
  rows.bytes = s.raw;
  return rows;
}

// Output target for libpng's write callback; the string is owned by the caller.
struct Writer {
  std::string* out;
};

// Appends each block libpng emits to the target string.
void WriteBytes(png_structp png, png_bytep data, png_size_t length) {
  static_cast<Writer*>(png_get_io_ptr(png))->out->append(reinterpret_cast<const char*>(data), length);
}
// libpng wants a flush callback, but appending to a string leaves nothing to flush.
void FlushNothing(png_structp) {}

// libpng with its own defaults throughout: what a plain write gives.
bool EncodeInto(const StoredPng& s, std::string& out, std::vector<png_bytep>& rows) {
  Writer writer{&out};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &JumpOnError, &IgnoreWarning);
  png_infop info = png_create_info_struct(png);
  // Mirrors DecodeInto: a libpng error frees the write structs and reports false, leaving out with
  // whatever bytes were already appended.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &writer, &WriteBytes, &FlushNothing);
  // Default compression and filter settings, with interlace only when asked, so the result is a
  // plain libpng write of these rows.
  png_set_IHDR(png, info, s.width, s.height, s.bitDepth, s.colorType,
               s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (s.gamma) png_set_gAMA_fixed(png, info, *s.gamma);
  if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
  // Palette alpha goes out as a tRNS table. A colour key goes out as a tRNS single colour, with no
  // table and a count of 0.
  if (!s.paletteAlpha.empty())
    png_set_tRNS(png, info, s.paletteAlpha.data(), static_cast<int>(s.paletteAlpha.size()), nullptr);
  if (s.key) png_set_tRNS(png, info, nullptr, 0, &*s.key);
  // Writes IHDR and whichever ancillary chunks were set, ahead of the image data.
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Takes the PNG by value, so the non-const row pointers can point into its own copy of raw. A
// failed write is reported as a test failure and the partial output is still returned.
std::string Encode(StoredPng s) {
  std::string out;
  std::vector<png_bytep> rows(s.height);
  for (std::uint32_t y = 0; y < s.height; ++y) rows[y] = s.raw.data() + RowBytes(s) * y;
  EXPECT_TRUE(EncodeInto(s, out, rows));
  return out;
}

// Chunks laid in directly behind IHDR.
std::string WithChunksAfterHeader(const std::string& png, const std::string& chunks) {
  // Offset 33 is the 8-byte signature plus IHDR's 25 bytes (4 length, 4 type, 13 data, 4 CRC), so
  // chunks lands right after IHDR. chunks must already be framed with lengths and CRCs.
  return png.substr(0, 33) + chunks + png.substr(33);
}

// A deterministic hash of position and channel, so every generated image is the same on each run.
std::uint32_t Mix(std::uint32_t x, std::uint32_t y, int c) {
  std::uint32_t v =
      x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ static_cast<std::uint32_t>(c) * 0xC2B2AE3Du;
  v ^= v >> 15;
  v *= 0x2C1B3C6Du;
  return v ^ (v >> 13);
}

// Smooth with some noise, as photographs are: compressible, yet not trivially.
std::uint32_t Photo(std::uint32_t x, std::uint32_t y, int c) {
  // The result stays in 0..255: a slope that differs per channel plus three bits of noise. At x =
  // 1, y = 0, c = 0 it is 2 + (Mix(1, 0, 0) & 7).
  return (x * (2 + static_cast<std::uint32_t>(c)) + y * 3 + (Mix(x, y, c) & 7)) & 255;
}

// Entries derived from the index and wrapped to a byte by the png_byte cast. Entry 2 is (74, 189,
// 140), since 2 * 173 + 50 = 396 wraps to 140.
std::vector<png_color> Palette(int count) {
  std::vector<png_color> palette;
  for (int i = 0; i < count; ++i)
    palette.push_back(png_color{static_cast<png_byte>(i * 37), static_cast<png_byte>(i * 91 + 7),
                                static_cast<png_byte>(i * 173 + 50)});
  return palette;
}

// Sorted names of the folder's own entries, so comparisons don't depend on directory order and
// leftover temporaries show up.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t CurrentUmask() {
  // umask can only be read by setting it, so the process mask is set to 022 for a moment and the
  // old value is put straight back.
  const mode_t mask = umask(022);
  umask(mask);
  return mask;
}

// File sizes beyond `bytes` fail with EFBIG, as on a full disk, while this lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the test
    // process.
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit small = saved_;
    small.rlim_cur = bytes;
    // Only the soft limit is lowered. Active reports whether setrlimit took effect, so tests can
    // assert on it before relying on the limit.
    active_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  // Restores the saved limits and the default signal action. The limit covers the whole process
  // while this object lives.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, SIG_DFL);
  }
  bool Active() const { return active_; }

 private:
  rlimit saved_{};
  bool active_ = false;
};

// ---- the fixture ----

// The optimiser's four flags, all off unless named.
struct Settings {
  // Each flag maps to one of the optimiser's stored booleans set in Optimizer.
  bool noColorType = false;
  bool noBitDepth = false;
  bool noPalette = false;
  bool force = false;
};

class PngFamilyTest : public ::testing::Test {
 protected:
  // Runs once before the suite's first test, so every test shares the same loaded plug-ins.
  static void SetUpTestSuite() { testing_support::LoadBundlePlugins(); }

  template <typename Fn>
  static Fn Routine(const std::string& key) {
    void* address = fw::RuntimeLookupPluginEntrypoint(key);
    EXPECT_NE(address, nullptr) << key;
    return reinterpret_cast<Fn>(address);
  }

  // A new folder item referring to path; the file need not exist.
  static fw::Ref<fw::FolderItem> Item(const fs::path& path) { return fw::MakeRef<fw::FolderItem>(path); }

  static REALfolderItem ToREAL(const fw::Ref<fw::FolderItem>& item) {
    // Upcasts to fw::Object* before the reinterpret cast, so the handle passed to the plug-in is
    // the base object's address.
    return reinterpret_cast<REALfolderItem>(static_cast<fw::Object*>(item.get()));
  }
  static REALpicture ToREAL(const fw::Ref<fw::Picture>& picture) {
    return reinterpret_cast<REALpicture>(static_cast<fw::Object*>(picture.get()));
  }

  // Gamma defaults to 1.0, which the save routine writes as gAMA 100000.
  static bool Save(const fs::path& target, const fw::Ref<fw::Picture>& picture, float gamma = 1.0f) {
    return Routine<SaveFn>(kSaveKey)(ToREAL(Item(target)), ToREAL(picture), gamma);
  }

  // A fresh optimiser object with every flag taken from s and both files set, returned unrun so
  // tests can change fields first.
  static fw::Ref<fw::PluginObject> Optimizer(const fs::path& input, const fs::path& output, Settings s = {}) {
    fw::Ref<fw::PluginObject> optimizer = fw::PluginObject::New("PNGOptimizerQZB");
    optimizer->SetStoredBoolean("NoColorTypeReduction", s.noColorType);
    optimizer->SetStoredBoolean("NoBitDepthReduction", s.noBitDepth);
    optimizer->SetStoredBoolean("NoPaletteReduction", s.noPalette);
    optimizer->SetStoredBoolean("Force", s.force);
    optimizer->SetStoredObject("InputFile", Item(input));
    optimizer->SetStoredObject("OutputFile", Item(output));
    return optimizer;
  }

  static bool Run(const fw::Ref<fw::PluginObject>& optimizer) {
    // Returns the plug-in's own success flag for one run of this object.
    return Routine<OptimizeFn>(kOptimizeKey)(fw::ToREAL(optimizer.get()));
  }

  // A one-shot run; the object, and with it its folder item references, is released when the call
  // ends.
  static bool Optimize(const fs::path& input, const fs::path& output, Settings s = {}) {
    return Run(Optimizer(input, output, s));
  }

  // What the picture shows, as the framework reads it, in 16-bit RGBA.
  static Rgba16 Expected(const fw::Ref<fw::Picture>& picture) {
    Rgba16 out;
    out.width = static_cast<std::uint32_t>(picture->Width());
    out.height = static_cast<std::uint32_t>(picture->Height());
    auto surface = picture->RGBSurface();
    for (std::int32_t y = 0; y < picture->Height(); ++y)
      for (std::int32_t x = 0; x < picture->Width(); ++x) {
        const fw::Color c = surface->Pixel(x, y);
        // Pictures here carry no alpha, so alpha is always opaque. Multiplying by 257 repeats the
        // byte the way Decode widens 8-bit files: 0xAB becomes 0xABAB.
        for (int v : {fw::Red(c), fw::Green(c), fw::Blue(c), 255})
          out.samples.push_back(static_cast<std::uint16_t>(v * 257));
      }
    return out;
  }

  // Black or white by the low bit of Mix, the kind of picture the saver writes as one-bit grey.
  static fw::Color BlackWhite(int x, int y) {
    return (Mix(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 0) & 1) ? 0xFFFFFF : 0;
  }
  // Colours derived from position through three separate slopes, for pictures saved as RGB.
  static fw::Color Colourful(int x, int y) {
    return fw::RGB((x * 37 + y * 11) & 255, (x * 5 + y * 71 + 13) & 255, (x * 113 + y * 3 + 200) & 255);
  }
  // Twenty-four bits of hash as a colour. It barely compresses, so saved files grow large quickly.
  static fw::Color Noise(int x, int y) {
    return Mix(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 1) & 0xFFFFFF;
  }

  static void ExpectUnlocked(const fw::Ref<fw::Picture>& picture) {
    // After a save, successful or not, neither the picture's description locks nor its pixel map's
    // lock count may be left held.
    EXPECT_EQ(picture->DescriptionLocks(), 0);
    EXPECT_EQ(picture->GWorld()->pixMap.lockCount.load(), 0);
  }
};

// ---- registration ----

TEST_F(PngFamilyTest, RegistersItsKeys) {
  // Every key must appear both in the host's key list and as a resolvable entry point, the
  // icon-drawing key included.
  const auto keys = fw::PluginKeys();
  const char* iconKey =
      "folderitem.DrawWideIconQZB(g as Graphics,x as integer,y as integer,width as integer, WindowsIconIndex "
      "as integer)";
  for (const char* key :
       {kSaveKey, kOptimizeKey, kOptimizerInitKey, kOptimizerExitKey, kBundleKey, iconKey}) {
    EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
    EXPECT_NE(fw::RuntimeLookupPluginEntrypoint(key), nullptr) << key;
  }
  // The library reports plug-in version 6, and the host recorded no load failure for it.
  EXPECT_EQ(fw::PluginVersionOf(fs::path(SPECKMOOR_PLUGIN_DIR) / "libPNGFamily.so"), 6);
  for (const auto& failure : fw::PluginLoadFailures())
    EXPECT_NE(failure.file, "libPNGFamily.so") << failure.reason;
}

TEST_F(PngFamilyTest, OptimizerStartsWithEveryReductionOnAndNoFiles) {
  fw::Ref<fw::PluginObject> optimizer = fw::PluginObject::New("PNGOptimizerQZB");
  for (const char* name : {"NoColorTypeReduction", "NoBitDepthReduction", "NoPaletteReduction", "Force"})
    EXPECT_FALSE(optimizer->StoredBoolean(name)) << name;
  EXPECT_FALSE(optimizer->StoredObject("InputFile"));
  EXPECT_FALSE(optimizer->StoredObject("OutputFile"));
  // With no files set, a run fails instead of doing anything.
  EXPECT_FALSE(Run(optimizer));

  // The object holds its folder items' references and gives them back when it goes.
  fw::Ref<fw::FolderItem> item = Item("/nowhere/in.png");
  optimizer->SetStoredObject("InputFile", item);
  // Two references: the test's own and the one the object now holds.
  EXPECT_EQ(item->RefCount(), 2);
  optimizer = nullptr;
  // Dropping the object hands its reference back, leaving only the test's.
  EXPECT_EQ(item->RefCount(), 1);
}

// ---- SaveAsPNGQZB ----

TEST_F(PngFamilyTest, BlackAndWhiteBecomesOneBitGrey) {
  TempDir dir;
  // 37 by 23 is odd in both directions, so rows end part-way through a byte at one bit per pixel.
  auto picture = testing_support::MakePicture(37, 23, BlackWhite);
  ASSERT_TRUE(Save(dir / "bw.png", picture, 1.0f));
  const std::string file = ReadFile(dir / "bw.png");
  const Header h = HeaderOf(file);
  EXPECT_EQ(h.width, 37u);
  EXPECT_EQ(h.height, 23u);
  EXPECT_EQ(h.bitDepth, 1);
  EXPECT_EQ(h.colorType, PNG_COLOR_TYPE_GRAY);
  // Gamma 1.0 is stored as 100000.
  EXPECT_EQ(GammaOf(file), std::optional<std::uint32_t>(100000));
  const auto decoded = Decode(file);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, Expected(picture));
  ExpectUnlocked(picture);
}

TEST_F(PngFamilyTest, ColourBecomesEightBitRgb) {
  TempDir dir;
  auto picture = testing_support::MakePicture(41, 17, Colourful);
  ASSERT_TRUE(Save(dir / "colour.png", picture));
  const std::string file = ReadFile(dir / "colour.png");
  EXPECT_EQ(HeaderOf(file).bitDepth, 8);
  EXPECT_EQ(HeaderOf(file).colorType, PNG_COLOR_TYPE_RGB);
  const auto decoded = Decode(file);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, Expected(picture));
  ExpectUnlocked(picture);
}

TEST_F(PngFamilyTest, OneGreyPixelIsEnoughForRgb) {
  TempDir dir;
  auto picture = testing_support::MakePicture(
      16, 16, [](int x, int y) { return x == 9 && y == 4 ? fw::RGB(128, 128, 128) : BlackWhite(x, y); });
  ASSERT_TRUE(Save(dir / "almost.png", picture));
  const std::string file = ReadFile(dir / "almost.png");
  EXPECT_EQ(HeaderOf(file).colorType, PNG_COLOR_TYPE_RGB);
  EXPECT_EQ(Decode(file), Expected(picture));
}

TEST_F(PngFamilyTest, EveryPictureDepthIsWritten) {
  TempDir dir;
  // The output format follows the pixels and not the picture's depth: black and white gives 1-bit
  // grey and colour gives 8-bit RGB at every depth.
  for (std::int32_t depth : {8, 16, 24, 32}) {
    SCOPED_TRACE(depth);
    for (bool blackWhite : {true, false}) {
      auto picture = testing_support::MakePicture(29, 13, blackWhite ? BlackWhite : Colourful, depth);
      ASSERT_TRUE(picture);
      // One subfolder per kind keeps each depth's file apart.
      const fs::path target = dir.path() / (blackWhite ? "bw" : "colour") / (std::to_string(depth) + ".png");
      fs::create_directories(target.parent_path());
      ASSERT_TRUE(Save(target, picture));
      const std::string file = ReadFile(target);
      EXPECT_EQ(HeaderOf(file).bitDepth, blackWhite ? 1 : 8);
      EXPECT_EQ(HeaderOf(file).colorType, blackWhite ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB);
      const auto decoded = Decode(file);
      ASSERT_TRUE(decoded);
      EXPECT_EQ(*decoded, Expected(picture));
      ExpectUnlocked(picture);
    }
  }
}

TEST_F(PngFamilyTest, GammaIsWrittenOnlyWhenPositiveAndFinite) {
  TempDir dir;
  auto picture = testing_support::MakePicture(8, 8, Colourful);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Zero, negative, NaN and infinite gammas all give no gAMA chunk, while the save still succeeds.
  for (float gamma : {0.0f, -1.0f, nan, inf, -inf}) {
    SCOPED_TRACE(gamma);
    ASSERT_TRUE(Save(dir / "g.png", picture, gamma));
    EXPECT_FALSE(HasChunk(ReadFile(dir / "g.png"), "gAMA"));
  }
  ASSERT_TRUE(Save(dir / "g.png", picture, 0.45455f));
  // A positive gamma is stored times 100000: 0.45455 gives 45455 and 2.2 gives 220000.
  EXPECT_EQ(GammaOf(ReadFile(dir / "g.png")), std::optional<std::uint32_t>(45455));
  ASSERT_TRUE(Save(dir / "g.png", picture, 2.2f));
  EXPECT_EQ(GammaOf(ReadFile(dir / "g.png")), std::optional<std::uint32_t>(220000));
}

TEST_F(PngFamilyTest, ReplacesAnExistingFileKeepingItsMode) {
  TempDir dir;
  const fs::path target = dir / "old.png";
  WriteFile(target, "not a picture at all");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  auto picture = testing_support::MakePicture(19, 7, Colourful);
  ASSERT_TRUE(Save(target, picture));
  EXPECT_EQ(Decode(ReadFile(target)), Expected(picture));
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  // The replaced file keeps mode 0640, and only old.png remains in the folder, so no temporary is
  // left behind.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"old.png"});
}

TEST_F(PngFamilyTest, NewFileGetsTheOrdinaryMode) {
  TempDir dir;
  ASSERT_TRUE(Save(dir / "new.png", testing_support::MakePicture(4, 4, BlackWhite)));
  struct stat st;
  ASSERT_EQ(stat((dir / "new.png").c_str(), &st), 0);
  // A new file gets 0666 less the umask; with a umask of 022 that is 0644.
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~CurrentUmask());
}

TEST_F(PngFamilyTest, SavingThroughALinkReplacesWhatItPointsAt) {
  TempDir dir;
  WriteFile(dir / "real.png", "old");
  fs::create_symlink("real.png", dir / "link.png");
  auto picture = testing_support::MakePicture(5, 5, Colourful);
  ASSERT_TRUE(Save(dir / "link.png", picture));
  // The link stays a link, and the file it names receives the picture.
  EXPECT_TRUE(fs::is_symlink(dir / "link.png"));
  EXPECT_EQ(Decode(ReadFile(dir / "real.png")), Expected(picture));
}

TEST_F(PngFamilyTest, NilArgumentsFail) {
  TempDir dir;
  auto save = Routine<SaveFn>(kSaveKey);
  auto picture = testing_support::MakePicture(4, 4, BlackWhite);
  EXPECT_FALSE(save(ToREAL(Item(dir / "a.png")), nullptr, 1.0f));
  EXPECT_FALSE(save(nullptr, ToREAL(picture), 1.0f));
  // Not a folder item: a picture where the folder item belongs.
  EXPECT_FALSE(save(reinterpret_cast<REALfolderItem>(ToREAL(picture)), ToREAL(picture), 1.0f));
  // No failed call may leave a file behind.
  EXPECT_TRUE(Entries(dir.path()).empty());
  ExpectUnlocked(picture);
}

TEST_F(PngFamilyTest, MissingFolderFails) {
  TempDir dir;
  auto picture = testing_support::MakePicture(4, 4, BlackWhite);
  EXPECT_FALSE(Save(dir / "absent" / "a.png", picture));
  EXPECT_TRUE(Entries(dir.path()).empty());
  ExpectUnlocked(picture);
}

TEST_F(PngFamilyTest, FolderAsTargetFailsAndStaysAFolder) {
  TempDir dir;
  fs::create_directory(dir / "taken.png");
  WriteFile(dir / "taken.png" / "inside", "x");
  auto picture = testing_support::MakePicture(4, 4, Colourful);
  EXPECT_FALSE(Save(dir / "taken.png", picture));
  EXPECT_TRUE(fs::is_directory(dir / "taken.png"));
  EXPECT_EQ(ReadFile(dir / "taken.png" / "inside"), "x");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"taken.png"});
  ExpectUnlocked(picture);
}

TEST_F(PngFamilyTest, ReadOnlyFolderFails) {
  // Root bypasses the folder's permissions, so the save would succeed.
  if (geteuid() == 0) GTEST_SKIP() << "permissions don't bind root";
  TempDir dir;
  WriteFile(dir / "keep.png", "original");
  ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  EXPECT_FALSE(Save(dir / "keep.png", testing_support::MakePicture(4, 4, Colourful)));
  // Write permission is restored so the folder can be cleaned up.
  chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(ReadFile(dir / "keep.png"), "original");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"keep.png"});
}

TEST_F(PngFamilyTest, DeviceAsTargetFailsWithoutTouchingIt) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const auto before = Entries("/dev");
  auto picture = testing_support::MakePicture(64, 64, Noise);
  // The device may not be written through, replaced or joined by a temporary.
  EXPECT_FALSE(Save("/dev/full", picture));
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  EXPECT_EQ(Entries("/dev"), before);
  ExpectUnlocked(picture);
}

TEST_F(PngFamilyTest, FullDiskLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  const fs::path target = dir / "keep.png";
  WriteFile(target, "original bytes");
  auto picture = testing_support::MakePicture(256, 256, Noise);
  bool saved = true;
  {
    // 256 by 256 noise cannot fit in 4096 bytes, so the save must run out of room part-way. The
    // inner scope lifts the limit before the checks read files.
    FileSizeLimit limit(4096);
    ASSERT_TRUE(limit.Active());
    saved = Save(target, picture);
  }
  EXPECT_FALSE(saved);
  // The old bytes survive and no temporary remains beside them.
  EXPECT_EQ(ReadFile(target), "original bytes");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"keep.png"});
  ExpectUnlocked(picture);
}

// ---- PNGOptimizerQZB ----

struct Case {
  // A label for the trace and the PNG to make from it.
  const char* name;
  StoredPng stored;
};

std::vector<Case> EveryKindOfPng() {
  std::vector<Case> cases;
  // 45 is not a multiple of 8, so every sub-byte row ends in padding bits.
  const std::uint32_t w = 45, h = 31;
  for (int depth : {1, 2, 4, 8}) {
    StoredPng s = MakeStored(w, h, PNG_COLOR_TYPE_PALETTE, depth, [](std::uint32_t x, std::uint32_t y, int) {
      // Indices are masked to the depth, and the palette below holds 1 << depth entries, so every
      // index is valid.
      return (x / 3 + y / 2) ^ (Mix(x, y, 0) & 1);
    });
    s.palette = Palette(1 << depth);
    // Two tRNS entries: index 0 is fully transparent and index 1 half so; the rest stay opaque.
    s.paletteAlpha = {0, 128};
    cases.push_back({"palette", s});
  }
  for (int depth : {1, 2, 4, 8, 16})
    cases.push_back(
        {"grey", MakeStored(w, h, PNG_COLOR_TYPE_GRAY, depth,
                            [](std::uint32_t x, std::uint32_t y, int c) { return Photo(x, y, c) * 257u; })});
  {
    StoredPng s = MakeStored(w, h, PNG_COLOR_TYPE_GRAY, 8, Photo);
    // Grey samples equal to 17 are transparent.
    s.key = png_color_16{0, 0, 0, 0, 17};
    cases.push_back({"grey key", s});
  }
  // Both possible one-bit keys, making black transparent in one case and white in the other.
  for (std::uint16_t key : {0, 1}) {
    StoredPng s = MakeStored(w, h, PNG_COLOR_TYPE_GRAY, 1, Mix);
    s.key = png_color_16{0, 0, 0, 0, key};
    cases.push_back({"one-bit key", s});
  }
  {
    // A file may fill the bits behind a row's last pixel as it likes.
    StoredPng s = MakeStored(w, h, PNG_COLOR_TYPE_GRAY, 1, Mix);
    for (std::size_t end = RowBytes(s); end <= s.raw.size(); end += RowBytes(s))
      s.raw[end - 1] |= 0xFF >> (w % 8);
    cases.push_back({"one-bit padding", s});
  }
  {
    StoredPng s = MakeStored(w, h, PNG_COLOR_TYPE_GRAY, 1, Mix);
    s.interlace = true;
    cases.push_back({"interlaced one-bit", s});
  }
  for (int depth : {8, 16}) {
    cases.push_back({"grey alpha", MakeStored(w, h, PNG_COLOR_TYPE_GRAY_ALPHA, depth,
                                              [](std::uint32_t x, std::uint32_t y, int c) {
                                                // Each kind uses its own multiplier, so the masked
                                                // samples differ between kinds.
                                                return Photo(x, y, c) * 259u;
                                              })});
    cases.push_back(
        {"rgb", MakeStored(w, h, PNG_COLOR_TYPE_RGB, depth,
                           [](std::uint32_t x, std::uint32_t y, int c) { return Photo(x, y, c) * 263u; })});
    cases.push_back(
        {"rgba", MakeStored(w, h, PNG_COLOR_TYPE_RGB_ALPHA, depth,
                            [](std::uint32_t x, std::uint32_t y, int c) { return Photo(x, y, c) * 269u; })});
  }
  {
    StoredPng s = MakeStored(w, h, PNG_COLOR_TYPE_RGB, 16,
                             [](std::uint32_t x, std::uint32_t y, int c) { return Photo(x, y, c) * 257u; });
    // An RGB key whose samples repeat a byte, (5, 6, 9) times 257, at 16 bits.
    s.key = png_color_16{0, 5 * 257, 6 * 257, 9 * 257, 0};
    cases.push_back({"rgb16 key", s});
  }
  {
    StoredPng s = MakeStored(w, h, PNG_COLOR_TYPE_RGB_ALPHA, 8, Mix);
    s.interlace = true;
    cases.push_back({"interlaced rgba", s});
  }
  {
    StoredPng s = MakeStored(w, h, PNG_COLOR_TYPE_PALETTE, 4,
                             [](std::uint32_t x, std::uint32_t y, int) { return x * y; });
    s.palette = Palette(16);
    s.interlace = true;
    cases.push_back({"interlaced palette", s});
  }
  return cases;
}

TEST_F(PngFamilyTest, EveryKindOfPngComesOutWithTheSamePixels) {
  TempDir dir;
  int n = 0;
  for (const Case& c : EveryKindOfPng()) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.stored.bitDepth));
    const std::string input = Encode(c.stored);
    const fs::path in = dir / ("in" + std::to_string(n) + ".png");
    const fs::path out = dir / ("out" + std::to_string(n) + ".png");
    ++n;
    WriteFile(in, input);
    ASSERT_TRUE(Optimize(in, out));
    const std::string output = ReadFile(out);
    // Without force, the output is never larger than the input, and the input is left as it was.
    EXPECT_LE(output.size(), input.size());
    EXPECT_EQ(ReadFile(in), input);
    const auto before = Decode(input);
    const auto after = Decode(output);
    ASSERT_TRUE(before && after);
    // The first decode compares the files as given, the second the optimised result.
    EXPECT_EQ(*after, *before);

    // Forced, the optimised form itself: still the same pixels, and never interlaced.
    ASSERT_TRUE(Optimize(in, out, {.force = true}));
    const std::string forced = ReadFile(out);
    EXPECT_EQ(Decode(forced), before);
    // Byte 12 of IHDR data is the interlace method; 0 means none.
    EXPECT_EQ(static_cast<unsigned char>(Chunks(forced)[0].data[12]), 0);
  }
  // Exactly one input and one output per case remain, so no run leaves a temporary.
  EXPECT_EQ(Entries(dir.path()).size(), static_cast<std::size_t>(2 * n));
}

TEST_F(PngFamilyTest, NeverLargerThanAPlainLibpngWrite) {
  TempDir dir;
  // Wider pictures than EveryKindOfPng's, where a plain write at libpng's defaults has more room
  // to lose.
  const std::vector<StoredPng> pngs = {
      MakeStored(200, 150, PNG_COLOR_TYPE_RGB, 8, Photo),
      MakeStored(200, 150, PNG_COLOR_TYPE_GRAY, 8, Photo),
      MakeStored(200, 150, PNG_COLOR_TYPE_RGB_ALPHA, 8, Photo),
      MakeStored(256, 256, PNG_COLOR_TYPE_GRAY, 1,
                 [](std::uint32_t x, std::uint32_t y, int) { return Mix(x, y, 3); }),
  };
  for (const StoredPng& stored : pngs) {
    const std::string plain = Encode(stored);
    WriteFile(dir / "in.png", plain);
    ASSERT_TRUE(Optimize(dir / "in.png", dir / "out.png", {.force = true}));
    const std::string optimised = ReadFile(dir / "out.png");
    EXPECT_LE(optimised.size(), plain.size()) << stored.colorType;
    EXPECT_EQ(Decode(optimised), Decode(plain));
  }
}

TEST_F(PngFamilyTest, OptimisedSaveOfADitherIsNeverLarger) {
  TempDir dir;
  auto picture = testing_support::MakePicture(300, 200, [](int x, int y) {
    // Dither is flipped in a diagonal pattern of bands by sparse noise.
    return ((x / 4 + y / 4) % 3 == 0) !=
                   ((Mix(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 2) & 7) == 0)
               ? 0xFFFFFF
               : 0;
  });
  ASSERT_TRUE(Save(dir / "saved.png", picture));
  ASSERT_TRUE(Optimize(dir / "saved.png", dir / "small.png"));
  const std::string saved = ReadFile(dir / "saved.png");
  const std::string small = ReadFile(dir / "small.png");
  EXPECT_LE(small.size(), saved.size());
  // The optimised file stays one-bit grey and keeps the saver's gAMA of 100000.
  EXPECT_EQ(HeaderOf(small).bitDepth, 1);
  EXPECT_EQ(HeaderOf(small).colorType, PNG_COLOR_TYPE_GRAY);
  EXPECT_EQ(GammaOf(small), std::optional<std::uint32_t>(100000));
  EXPECT_EQ(Decode(small), Expected(picture));
}

// Forced, as File > "Save..." runs it, the optimiser never gives a file larger than the copy it was handed.
TEST_F(PngFamilyTest, AForcedSaveOfSmallNoiseIsNeverLargerThanItsCopy) {
  TempDir dir;
  for (int variant = 0; variant < 200; ++variant) {
    const auto u = static_cast<std::uint32_t>(variant);
    // Widths run from 3 to 42 and heights from 3 to 82.
    const int width = 3 + static_cast<int>(Mix(u, 0, 9) % 40),
              height = 3 + static_cast<int>(Mix(u, 1, 9) % 80);
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " variant " + std::to_string(variant));
    auto picture = testing_support::MakePicture(width, height, [variant](int x, int y) {
      // Each variant hashes with its own channel argument, giving 200 different noise pictures.
      return Mix(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), variant) & 1 ? 0xFFFFFF : 0;
    });
    ASSERT_TRUE(Save(dir / "saved.png", picture));
    ASSERT_TRUE(Optimize(dir / "saved.png", dir / "optimised.png", {.force = true}));
    const std::string optimised = ReadFile(dir / "optimised.png");
    EXPECT_LE(optimised.size(), ReadFile(dir / "saved.png").size());
    EXPECT_EQ(Decode(optimised), Expected(picture));
  }
}

// Saved and optimised, a one-bit picture of any width, dithered or drawn (rows the optimiser filters, and at
// the largest size rows flat enough for its zlib trials), opens in Qt, as the program reads it, with its
// pixels.
TEST_F(PngFamilyTest, OneBitFilesOfEveryWidthOpenInQt) {
  TempDir dir;
  // Ink on every fourth row, on the diagonal and in the left column; white elsewhere.
  const auto drawn = [](int x, int y) -> fw::Color { return y % 4 == 1 || x == y || x == 0 ? 0 : 0xFFFFFF; };
  for (auto [width, height] :
       {std::pair{1, 1}, {7, 5}, {9, 1}, {63, 4}, {64, 48}, {333, 1}, {17, 40}, {1000, 700}})
    for (fw::Color (*pixel)(int, int) : {&BlackWhite, +drawn}) {
      SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
      auto picture = testing_support::MakePicture(width, height, pixel);
      ASSERT_TRUE(Save(dir / "saved.png", picture));
      ASSERT_TRUE(Optimize(dir / "saved.png", dir / "optimised.png", {.force = true}));
      for (const char* name : {"saved.png", "optimised.png"}) {
        SCOPED_TRACE(name);
        const std::string file = ReadFile(dir / name);
        EXPECT_EQ(HeaderOf(file).bitDepth, 1);
        EXPECT_EQ(Decode(file), Expected(picture));
        // Also opened through the framework's own picture decoder, as the program reads files.
        fw::Ref<fw::Picture> opened = fw::DecodePictureFile(dir / name);
        ASSERT_TRUE(opened);
        EXPECT_EQ(Expected(opened), Expected(picture));
      }
    }
}

// The colour type and bit depth expected after a forced run.
struct Reduction {
  const char* name;
  StoredPng stored;
  int colorType;
  int bitDepth;
};

StoredPng FewColours() {
  // Five colours: enough for a 4-bit palette (up to 16 entries) but not a 2-bit one (up to 4).
  static const std::uint8_t kColours[5][3] = {
      {200, 10, 10}, {10, 200, 10}, {10, 10, 200}, {90, 30, 160}, {250, 250, 0}};
  return MakeStored(40, 30, PNG_COLOR_TYPE_RGB, 8,
                    [](std::uint32_t x, std::uint32_t y, int c) { return kColours[(x / 5 + y / 3) % 5][c]; });
}

StoredPng GreyInRgb() {
  // All three channels are equal because the channel argument is ignored. Values run from 0 to 63
  // * 4 + 3 = 255.
  return MakeStored(64, 20, PNG_COLOR_TYPE_RGB, 8,
                    [](std::uint32_t x, std::uint32_t y, int) { return x * 4 + (y & 3); });
}

StoredPng LosslessSixteen() {
  // Each 16-bit sample is an 8-bit value times 257, high byte equal to low byte, so 8 bits hold it
  // exactly.
  return MakeStored(40, 30, PNG_COLOR_TYPE_RGB, 16,
                    [](std::uint32_t x, std::uint32_t y, int c) { return Photo(x, y, c) * 257u; });
}

StoredPng BlackWhiteGrey8() {
  // Only 0 and 255 occur, as a one-bit grey image would give.
  return MakeStored(50, 20, PNG_COLOR_TYPE_GRAY, 8,
                    [](std::uint32_t x, std::uint32_t y, int) { return (Mix(x, y, 0) & 1) * 255u; });
}

TEST_F(PngFamilyTest, ReducesWhatIsExact) {
  std::vector<Reduction> reductions = {
      {"grey rgb to grey", GreyInRgb(), PNG_COLOR_TYPE_GRAY, 8},
      {"few colours to a 4-bit palette", FewColours(), PNG_COLOR_TYPE_PALETTE, 4},
      {"16 bits holding 8", LosslessSixteen(), PNG_COLOR_TYPE_RGB, 8},
      {"16 bits that need 16",
       MakeStored(40, 30, PNG_COLOR_TYPE_RGB, 16,
                  [](std::uint32_t x, std::uint32_t y, int c) { return Photo(x, y, c) * 257u + (x & 1); }),
       PNG_COLOR_TYPE_RGB, 16},
      {"opaque alpha dropped",
       MakeStored(40, 30, PNG_COLOR_TYPE_RGB_ALPHA, 8,
                  [](std::uint32_t x, std::uint32_t y, int c) { return c == 3 ? 255u : Photo(x, y, c); }),
       PNG_COLOR_TYPE_RGB, 8},
      {"black and white grey to 1 bit", BlackWhiteGrey8(), PNG_COLOR_TYPE_GRAY, 1},
      {"four grey levels to 2 bits",
       MakeStored(50, 20, PNG_COLOR_TYPE_GRAY, 8,
                  [](std::uint32_t x, std::uint32_t y, int) { return (Mix(x, y, 0) & 3) * 85u; }),
       PNG_COLOR_TYPE_GRAY, 2},
      {"grey alpha 16 holding 8",
       MakeStored(40, 30, PNG_COLOR_TYPE_GRAY_ALPHA, 16,
                  [](std::uint32_t x, std::uint32_t y, int c) {
                    // Grey and alpha both repeat a byte at 16 bits, so both fit in 8.
                    return (c ? Mix(x, y, c) & 255 : Photo(x, y, c)) * 257u;
                  }),
       PNG_COLOR_TYPE_GRAY_ALPHA, 8},
  };
  {
    StoredPng s = MakeStored(64, 32, PNG_COLOR_TYPE_PALETTE, 8,
                             [](std::uint32_t x, std::uint32_t y, int) { return 7 + ((x ^ y) & 1) * 200; });
    s.palette = Palette(256);
    s.palette[7] = png_color{0, 0, 0};
    s.palette[207] = png_color{255, 255, 255};
    reductions.push_back({"black and white palette to 1-bit grey", s, PNG_COLOR_TYPE_GRAY, 1});
  }
  {
    StoredPng s = MakeStored(64, 32, PNG_COLOR_TYPE_PALETTE, 8,
                             [](std::uint32_t x, std::uint32_t y, int) { return (x + y) % 3 * 50; });
    s.palette = Palette(256);
    reductions.push_back({"unused palette entries dropped", s, PNG_COLOR_TYPE_PALETTE, 2});
  }
  TempDir dir;
  for (const Reduction& r : reductions) {
    SCOPED_TRACE(r.name);
    const std::string input = Encode(r.stored);
    WriteFile(dir / "in.png", input);
    // Forced, so the reduced form is written even where it is not smaller.
    ASSERT_TRUE(Optimize(dir / "in.png", dir / "out.png", {.force = true}));
    const std::string output = ReadFile(dir / "out.png");
    EXPECT_EQ(HeaderOf(output).colorType, r.colorType);
    EXPECT_EQ(HeaderOf(output).bitDepth, r.bitDepth);
    EXPECT_EQ(Decode(output), Decode(input));
  }
}

TEST_F(PngFamilyTest, BinaryAlphaWithOneTransparentColourBecomesAKey) {
  TempDir dir;
  const StoredPng stored =
      MakeStored(60, 40, PNG_COLOR_TYPE_RGB_ALPHA, 8, [](std::uint32_t x, std::uint32_t y, int c) {
        const bool hole = (x / 7 + y / 5) % 4 == 0;
        if (c == 3) return hole ? 0u : 255u;
        // ORing in 2 sets bit 1 of each opaque sample, so none of them equals 1.
        return hole ? 1u : Photo(x, y, c) | 2u;  // the hole's colour (1, 1, 1) occurs nowhere else
      });
  const std::string input = Encode(stored);
  WriteFile(dir / "in.png", input);
  ASSERT_TRUE(Optimize(dir / "in.png", dir / "out.png", {.force = true}));
  const std::string output = ReadFile(dir / "out.png");
  // The alpha channel goes and a tRNS colour key marks the holes instead.
  EXPECT_EQ(HeaderOf(output).colorType, PNG_COLOR_TYPE_RGB);
  EXPECT_TRUE(HasChunk(output, "tRNS"));
  EXPECT_EQ(Decode(output), Decode(input));
}

TEST_F(PngFamilyTest, FlagsHoldReductionsBack) {
  struct Held {
    const char* name;
    StoredPng stored;
    Settings settings;
    int colorType;
    int bitDepth;
  };
  // Alpha is always 65535 and colour samples repeat their byte, so both alpha and half the depth
  // can be dropped.
  const StoredPng opaqueRgba = MakeStored(
      40, 30, PNG_COLOR_TYPE_RGB_ALPHA, 16,
      [](std::uint32_t x, std::uint32_t y, int c) { return c == 3 ? 65535u : Photo(x, y, c) * 257u; });
  const std::vector<Held> cases = {
      {"grey rgb stays rgb", GreyInRgb(), {.noColorType = true}, PNG_COLOR_TYPE_RGB, 8},
      {"few colours stay rgb without palettes", FewColours(), {.noPalette = true}, PNG_COLOR_TYPE_RGB, 8},
      {"few colours stay rgb without colour type changes",
       FewColours(),
       {.noColorType = true},
       PNG_COLOR_TYPE_RGB,
       8},
      {"16 bits stay 16", LosslessSixteen(), {.noBitDepth = true}, PNG_COLOR_TYPE_RGB, 16},
      {"black and white grey stays 8 bits", BlackWhiteGrey8(), {.noBitDepth = true}, PNG_COLOR_TYPE_GRAY, 8},
      {"alpha kept, depth reduced", opaqueRgba, {.noColorType = true}, PNG_COLOR_TYPE_RGB_ALPHA, 8},
      {"alpha dropped, depth kept", opaqueRgba, {.noBitDepth = true}, PNG_COLOR_TYPE_RGB, 16},
      {"nothing changes",
       opaqueRgba,
       {.noColorType = true, .noBitDepth = true, .noPalette = true},
       PNG_COLOR_TYPE_RGB_ALPHA,
       16},
  };
  TempDir dir;
  for (const Held& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = Encode(c.stored);
    WriteFile(dir / "in.png", input);
    Settings settings = c.settings;
    // Force is always set, so the output shows what the flags allow, not whether it was smaller.
    settings.force = true;
    ASSERT_TRUE(Optimize(dir / "in.png", dir / "out.png", settings));
    const std::string output = ReadFile(dir / "out.png");
    EXPECT_EQ(HeaderOf(output).colorType, c.colorType);
    EXPECT_EQ(HeaderOf(output).bitDepth, c.bitDepth);
    EXPECT_EQ(Decode(output), Decode(input));
  }
}

TEST_F(PngFamilyTest, KeepsGammaAndDropsOtherAncillaryChunks) {
  TempDir dir;
  StoredPng stored = MakeStored(30, 20, PNG_COLOR_TYPE_RGB, 8, Photo);
  stored.gamma = 45455;
  const std::string extras =
      testing_support::PngChunk("tEXt", std::string("Comment\0hello", 13)) +
      testing_support::PngChunk("tIME", std::string("\x07\xe8\x01\x02\x03\x04\x05", 7)) +
      testing_support::PngChunk("prVt", "private") +
      testing_support::PngChunk("pHYs", std::string("\0\0\x0b\x13\0\0\x0b\x13\x01", 9));
  // The extra chunks sit between IHDR and the image data.
  const std::string input = WithChunksAfterHeader(Encode(stored), extras);
  // Confirms libpng accepts the input, so a failure below lies with the optimiser.
  ASSERT_TRUE(Decode(input));
  WriteFile(dir / "in.png", input);
  ASSERT_TRUE(Optimize(dir / "in.png", dir / "out.png"));
  const std::string output = ReadFile(dir / "out.png");
  EXPECT_EQ(GammaOf(output), std::optional<std::uint32_t>(45455));
  // Only critical chunks, gAMA and tRNS may remain.
  for (const std::string& type : ChunkTypes(output))
    EXPECT_TRUE(type == "IHDR" || type == "gAMA" || type == "IDAT" || type == "IEND" || type == "PLTE" ||
                type == "tRNS")
        << type;
  EXPECT_EQ(Decode(output), Decode(input));

  // Without gAMA in the input there is none in the output either.
  WriteFile(dir / "in.png",
            WithChunksAfterHeader(Encode(MakeStored(30, 20, PNG_COLOR_TYPE_RGB, 8, Photo)), extras));
  // Forced, so the output is written afresh instead of reusing input bytes that could carry
  // chunks.
  ASSERT_TRUE(Optimize(dir / "in.png", dir / "out.png", {.force = true}));
  EXPECT_FALSE(GammaOf(ReadFile(dir / "out.png")));
}

TEST_F(PngFamilyTest, DamagedInputFailsAndWritesNothing) {
  TempDir dir;
  const std::string good = Encode(MakeStored(40, 30, PNG_COLOR_TYPE_RGB, 8, Photo));
  std::string badCrc = good;
  const auto idat = good.find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  // The IDAT data starts 4 bytes after its type, so this changes its seventh data byte and the
  // stored CRC no longer matches.
  badCrc[idat + 10] = static_cast<char>(badCrc[idat + 10] ^ 0x55);
  std::string badHeader = good;
  // Byte 20 is the first byte of IHDR's height field (8 signature, 4 length, 4 type, then 4 width
  // bytes), so the height becomes at least 0x7F000000 and the CRC fails too.
  badHeader[20] = 0x7F;  // width beyond any limit, and the CRC no longer matches
  const std::vector<std::pair<const char*, std::string>> inputs = {
      {"empty", ""},
      {"not a png", "GIF89a this is not a PNG file"},
      {"signature only", good.substr(0, 8)},
      {"cut in the middle", good.substr(0, good.size() / 2)},
      {"no IEND", good.substr(0, good.size() - 12)},
      {"bad IDAT", badCrc},
      {"bad header", badHeader},
  };
  for (const auto& [name, bytes] : inputs) {
    SCOPED_TRACE(name);
    WriteFile(dir / "in.png", bytes);
    // Every damaged input fails with and without force.
    EXPECT_FALSE(Optimize(dir / "in.png", dir / "out.png"));
    EXPECT_FALSE(Optimize(dir / "in.png", dir / "out.png", {.force = true}));
    // Only the input remains, so no output or temporary is left.
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"in.png"});
    // An output that exists already stays as it is.
    WriteFile(dir / "kept.png", "kept");
    EXPECT_FALSE(Optimize(dir / "in.png", dir / "kept.png"));
    // A failed run leaves an existing output as it was.
    EXPECT_EQ(ReadFile(dir / "kept.png"), "kept");
    fs::remove(dir / "kept.png");
    // The input itself is never changed.
    EXPECT_EQ(ReadFile(dir / "in.png"), bytes);
  }
  // A missing input and a folder named as input both fail without making an output.
  EXPECT_FALSE(Optimize(dir / "absent.png", dir / "out.png"));
  fs::create_directory(dir / "folder.png");
  EXPECT_FALSE(Optimize(dir / "folder.png", dir / "out.png"));
  EXPECT_FALSE(fs::exists(dir / "out.png"));
}

TEST_F(PngFamilyTest, HugePicturesAreRefusedBeforeDecoding) {
  TempDir dir;
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  // 20000 x 20000 pixels, more than the optimiser takes, with hardly any data behind the header.
  const std::string header = be32(20000) + be32(20000) + std::string("\x08\x02\x00\x00\x00", 5);
  const std::string file =
      std::string("\x89PNG\r\n\x1a\n", 8) + testing_support::PngChunk("IHDR", header) +
      testing_support::PngChunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) +
      testing_support::PngChunk("IEND", "");
  WriteFile(dir / "huge.png", file);
  // It must be refused from the header alone, even forced.
  EXPECT_FALSE(Optimize(dir / "huge.png", dir / "out.png", {.force = true}));
  EXPECT_FALSE(fs::exists(dir / "out.png"));
}

TEST_F(PngFamilyTest, NilFilesFail) {
  TempDir dir;
  WriteFile(dir / "in.png", Encode(MakeStored(8, 8, PNG_COLOR_TYPE_RGB, 8, Photo)));
  fw::Ref<fw::PluginObject> optimizer = Optimizer(dir / "in.png", dir / "out.png");
  // A nil output fails, as does a nil input once the output is restored.
  optimizer->SetStoredObject("OutputFile", nullptr);
  EXPECT_FALSE(Run(optimizer));
  optimizer->SetStoredObject("OutputFile", Item(dir / "out.png"));
  optimizer->SetStoredObject("InputFile", nullptr);
  EXPECT_FALSE(Run(optimizer));
  // Neither failed run creates anything.
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"in.png"});
}

TEST_F(PngFamilyTest, UnwritableOutputFails) {
  TempDir dir;
  WriteFile(dir / "in.png", Encode(MakeStored(40, 30, PNG_COLOR_TYPE_RGB, 8, Photo)));
  // An output in a missing folder fails, and a folder named as output stays a folder.
  EXPECT_FALSE(Optimize(dir / "in.png", dir / "absent" / "out.png"));
  fs::create_directory(dir / "out.png");
  EXPECT_FALSE(Optimize(dir / "in.png", dir / "out.png", {.force = true}));
  EXPECT_TRUE(fs::is_directory(dir / "out.png"));
  if (fs::exists("/dev/full")) {
    const auto before = Entries("/dev");
    // The device is neither written nor replaced, and nothing new appears beside it.
    EXPECT_FALSE(Optimize(dir / "in.png", "/dev/full", {.force = true}));
    EXPECT_EQ(Entries("/dev"), before);
  }
  {
    // 300 by 300 noise at 8-bit RGB cannot compress into 4096 bytes, so the write runs out of
    // room.
    WriteFile(dir / "big.png", Encode(MakeStored(300, 300, PNG_COLOR_TYPE_RGB, 8, Mix)));
    WriteFile(dir / "keep.png", "original");
    bool written = true;
    {
      FileSizeLimit limit(4096);
      ASSERT_TRUE(limit.Active());
      written = Optimize(dir / "big.png", dir / "keep.png", {.force = true});
    }
    EXPECT_FALSE(written);
    // The existing output keeps its bytes after the failed write.
    EXPECT_EQ(ReadFile(dir / "keep.png"), "original");
  }
  // The output folder from above is still there, and no temporary remains.
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"big.png", "in.png", "keep.png", "out.png"}));
}

TEST_F(PngFamilyTest, WithoutForceAResultThatIsNotSmallerLeavesTheInputBytes) {
  TempDir dir;
  WriteFile(dir / "in.png", Encode(LosslessSixteen()));
  ASSERT_TRUE(Optimize(dir / "in.png", dir / "best.png"));
  const std::string best = ReadFile(dir / "best.png");
  // 16 bits holding 8 always shrinks, so the first run writes a smaller file.
  ASSERT_LT(best.size(), ReadFile(dir / "in.png").size());

  // Optimising the best form again finds nothing smaller: another path gets its bytes as they are.
  ASSERT_TRUE(Optimize(dir / "best.png", dir / "copy.png"));
  EXPECT_EQ(ReadFile(dir / "copy.png"), best);

  // In place, nothing is written at all...
  struct stat before, after;
  ASSERT_EQ(stat((dir / "best.png").c_str(), &before), 0);
  ASSERT_TRUE(Optimize(dir / "best.png", dir / "best.png"));
  ASSERT_EQ(stat((dir / "best.png").c_str(), &after), 0);
  // The inode is unchanged and so are the bytes, so the file was left alone.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(ReadFile(dir / "best.png"), best);

  // ...unless forced: then the file is replaced, with the same pixels.
  ASSERT_TRUE(Optimize(dir / "best.png", dir / "best.png", {.force = true}));
  ASSERT_EQ(stat((dir / "best.png").c_str(), &after), 0);
  // A new inode means the file was replaced by another rather than rewritten in place; the pixels
  // match.
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(Decode(ReadFile(dir / "best.png")), Decode(best));
  // No temporaries remain from any of the runs.
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"best.png", "copy.png", "in.png"}));
}

TEST_F(PngFamilyTest, OptimisesInPlace) {
  TempDir dir;
  const std::string input =
      Encode(MakeStored(80, 60, PNG_COLOR_TYPE_RGB_ALPHA, 16, [](std::uint32_t x, std::uint32_t y, int c) {
        return c == 3 ? 65535u : Photo(x, y, c) * 257u;
      }));
  WriteFile(dir / "same.png", input);
  ASSERT_TRUE(Optimize(dir / "same.png", dir / "same.png"));
  const std::string output = ReadFile(dir / "same.png");
  EXPECT_LT(output.size(), input.size());
  EXPECT_EQ(Decode(output), Decode(input));
  // In place, no extra file remains beside the result.
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"same.png"});
}

TEST_F(PngFamilyTest, FourOptimisationsAtOnce) {
  TempDir dir;
  const std::vector<StoredPng> pngs = {
      MakeStored(150, 120, PNG_COLOR_TYPE_RGB, 8, Photo),
      MakeStored(150, 120, PNG_COLOR_TYPE_GRAY, 16,
                 [](std::uint32_t x, std::uint32_t y, int c) { return Photo(x, y, c) * 257u; }),
      FewColours(),
      MakeStored(150, 120, PNG_COLOR_TYPE_RGB_ALPHA, 8, Mix),
  };
  // One object per thread, so no two runs share an optimiser object.
  std::vector<fw::Ref<fw::PluginObject>> optimizers;
  for (std::size_t i = 0; i < pngs.size(); ++i) {
    WriteFile(dir / ("in" + std::to_string(i) + ".png"), Encode(pngs[i]));
    optimizers.push_back(
        Optimizer(dir / ("in" + std::to_string(i) + ".png"), dir / ("out" + std::to_string(i) + ".png")));
  }
  const OptimizeFn optimize = Routine<OptimizeFn>(kOptimizeKey);
  std::atomic<int> ready{0};
  // char instead of bool, so each thread writes its own byte and no two share a packed word.
  std::vector<char> results(pngs.size(), 0);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < pngs.size(); ++i)
    threads.emplace_back([&, i] {
      // Each thread counts itself in and spins until all four have, so the four runs overlap.
      ++ready;
      while (ready.load() < static_cast<int>(pngs.size())) std::this_thread::yield();
      results[i] = optimize(fw::ToREAL(optimizers[i].get()));
    });
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < pngs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(results[i]);
    // Each output is compared with a fresh encode of its own input.
    EXPECT_EQ(Decode(ReadFile(dir / ("out" + std::to_string(i) + ".png"))), Decode(Encode(pngs[i])));
  }
}

// Every row filter, on packed rows of odd widths at every depth below 8 bits: each row is marked with the
// filter asked for, and the file made of them decodes to exactly the rows filtered.
TEST(PngRowFilters, PackedRowsOfOddWidthsComeBackExactly) {
  using pngfamily::RowFilter;
  for (int depth : {1, 2, 4})
    for (std::uint32_t width : {1u, 7u, 9u, 17u}) {
      SCOPED_TRACE(std::to_string(depth) + " bits, " + std::to_string(width) + " wide");
      // Noise, and rows that repeat the one above or shift it, so every predictor has ties and zeros too.
      const StoredPng stored =
          MakeStored(width, 24, PNG_COLOR_TYPE_GRAY, depth, [](std::uint32_t x, std::uint32_t y, int) {
            // Rows with y % 3 == 0 are noise. Rows 1 and 2 after each take the noise row at x, a
            // plain repeat, and at x + 1, a one-pixel shift.
            return y % 3 == 0 ? Mix(x, y, 4) : Mix(x + y % 3 - 1, y - y % 3, 4);
          });
      // The plain libpng file the filtered rows must decode to.
      const std::string expected = Encode(stored);
      const pngfamily::StoredRows rows = StoredRowsOf(stored);
      pngfamily::Format format;
      format.colorType = PNG_COLOR_TYPE_GRAY;
      format.bitDepth = depth;
      for (RowFilter filter : {RowFilter::kNone, RowFilter::kSub, RowFilter::kUp, RowFilter::kAverage,
                               RowFilter::kPaeth, RowFilter::kAdaptive}) {
        SCOPED_TRACE(static_cast<int>(filter));
        std::vector<std::uint8_t> filtered;
        pngfamily::FilterRows(rows, depth, filter, filtered);
        // One filter-type byte leads each row.
        ASSERT_EQ(filtered.size(), (rows.rowBytes + 1) * rows.height);
        if (filter != RowFilter::kAdaptive) {
          for (std::uint32_t y = 0; y < rows.height; ++y)
            EXPECT_EQ(filtered[(rows.rowBytes + 1) * y], static_cast<int>(filter));
        }
        std::vector<std::uint8_t> stream(compressBound(static_cast<uLong>(filtered.size())));
        uLongf streamSize = static_cast<uLongf>(stream.size());
        // zlib at level 9 wraps the filtered rows as the data Assemble puts in IDAT.
        ASSERT_EQ(
            compress2(stream.data(), &streamSize, filtered.data(), static_cast<uLong>(filtered.size()), 9),
            Z_OK);
        stream.resize(streamSize);
        std::vector<std::uint8_t> png;
        // Assemble adds the header and chunks around the stream; the decode then proves the
        // filtering is lossless.
        ASSERT_TRUE(pngfamily::Assemble(format, rows.width, rows.height, 0, stream, png));
        EXPECT_EQ(Decode(std::string(png.begin(), png.end())), Decode(expected));
      }
    }
}

// ---- one-bit pages ----

// A one-bit grey page, white where `ink` is false.
StoredPng OneBitPage(std::uint32_t width, std::uint32_t height, const std::vector<bool>& ink) {
  return MakeStored(width, height, PNG_COLOR_TYPE_GRAY, 1, [&](std::uint32_t x, std::uint32_t y, int) {
    // Ink is stored black (0) and paper white (1); ink is indexed row by row.
    return ink[std::size_t{y} * width + x] ? 0u : 1u;
  });
}

// Up to `lines` lines of made-up words, ragged on the right, in letters of strokes on a 5 x 7 grid (stems,
// bars and diagonals) drawn at twice that size.
std::vector<bool> TextInk(std::uint32_t width, std::uint32_t height, int lines) {
  std::vector<bool> ink(std::size_t{width} * height, false);
  // Letters are 10 pixels wide with 2 between, so each advances 12. Lines are 24 pixels apart,
  // inside a 96-pixel margin.
  constexpr int kScale = 2, kAdvance = 5 * kScale + 2, kLineHeight = 24, kMargin = 96;
  const auto letter = [&](std::uint32_t which, int left, int top) {
    // Eight stroke bits: left, right and middle stems, top, middle and bottom bars, and two
    // diagonals. OR-ing in bit which % 3 forces a stem in every letter.
    const std::uint32_t strokes = Mix(which, 0, 5) | 1u << (which % 3);
    for (int v = 0; v < 7 * kScale; ++v)
      for (int u = 0; u < 5 * kScale; ++u) {
        // Maps grid rows 0..6 to columns 0, 1, 1, 2, 3, 3, 4, so the diagonal crosses the 5-wide
        // grid.
        const int cx = u / kScale, cy = v / kScale, diagonal = (cy * 4 + 3) / 6;
        if (((strokes & 1) && cx == 0) || ((strokes & 2) && cx == 4) || ((strokes & 4) && cx == 2) ||
            ((strokes & 8) && cy == 0) || ((strokes & 16) && cy == 3) || ((strokes & 32) && cy == 6) ||
            ((strokes & 64) && cx == diagonal) || ((strokes & 128) && 4 - cx == diagonal))
          ink[static_cast<std::size_t>(top + v) * width + static_cast<std::size_t>(left + u)] = true;
      }
  };
  std::uint32_t word = 0;
  for (int line = 0; line < lines; ++line) {
    const int top = kMargin + line * kLineHeight;
    if (top + kLineHeight > static_cast<int>(height) - kMargin) break;
    // A paragraph's last line stops about half-way.
    const bool last = Mix(static_cast<std::uint32_t>(line), 1, 6) % 7 == 0;
    // A last line ends a further half page width short of the right margin.
    const int right = static_cast<int>(width) - kMargin - (last ? static_cast<int>(width) / 2 : 0);
    // word counts across lines. A break skips the increment, so the word that did not fit starts
    // the next line.
    for (int x = kMargin;; ++word) {
      const int letters = 2 + static_cast<int>(Mix(word, 2, 6) % 8);
      if (x + letters * kAdvance > right) break;
      for (int i = 0; i < letters; ++i, x += kAdvance)
        letter(Mix(word, static_cast<std::uint32_t>(i), 7) % 40, x, top);
      // An 8-pixel space follows each word.
      x += 8;
    }
  }
  return ink;
}

// A drawing hatched with steep strokes a pixel wide: each row is the one above with a few strokes moved a
// pixel, which Up turns into zeros and an unfiltered deflate can only match in pieces.
std::vector<bool> HatchedInk(std::uint32_t width, std::uint32_t height, std::uint32_t strokes) {
  std::vector<bool> ink(std::size_t{width} * height, false);
  for (std::uint32_t i = 0; i < strokes; ++i) {
    // A start column and a total drift of -300..299 pixels over the page height. int64 keeps
    // negative drift and the product slant * y exact.
    const std::int64_t from = Mix(i, 0, 9) % width,
                       slant = static_cast<std::int64_t>(Mix(i, 1, 9) % 600) - 300;
    for (std::uint32_t y = 0; y < height; ++y) {
      const std::int64_t x = from + slant * y / height;
      // Strokes that drift off the page are simply cut.
      if (x >= 0 && x < width) ink[std::size_t{y} * width + static_cast<std::size_t>(x)] = true;
    }
  }
  return ink;
}

// Error diffusion of a shaded scene (light and shadow in broad curves, a little grain), as photographs are
// dithered.
std::vector<bool> DitheredInk(std::uint32_t width, std::uint32_t height) {
  std::vector<double> grey(std::size_t{width} * height);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      grey[std::size_t{y} * width + x] = 128 + 90 * std::sin(x / 37.0) * std::cos(y / 53.0) +
                                         30 * std::sin((x + 2 * y) / 91.0) + (Mix(x, y, 8) & 15) - 7.5;
  std::vector<bool> ink(grey.size());
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t i = std::size_t{y} * width + x;
      // Below the midpoint becomes ink, meaning black.
      ink[i] = grey[i] < 128;
      // The error is the grey value minus the level chosen, spread to unvisited neighbours in
      // Floyd–Steinberg's 7, 3, 5 and 1 sixteenths.
      const double error = grey[i] - (ink[i] ? 0 : 255);
      if (x + 1 < width) grey[i + 1] += error * 7 / 16;
      // The last row has no row below to take error.
      if (y + 1 == height) continue;
      if (x > 0) grey[i + width - 1] += error * 3 / 16;
      grey[i + width] += error * 5 / 16;
      if (x + 1 < width) grey[i + width + 1] += error / 16;
    }
  return ink;
}

// The size of the PNG the codec makes of a one-bit page under one filter, deflated by zlib at its
// strongest as the optimiser runs it.
std::size_t FixedFilterSize(const StoredPng& page, pngfamily::RowFilter filter) {
  std::vector<std::uint8_t> filtered;
  pngfamily::FilterRows(StoredRowsOf(page), 1, filter, filtered);
  z_stream z{};
  // Level 9 with a 15-bit window and memory level 9.
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives room for the whole stream, so a single Z_FINISH call completes it.
  std::vector<std::uint8_t> stream(deflateBound(&z, static_cast<uLong>(filtered.size())));
  z.next_in = filtered.data();
  z.avail_in = static_cast<uInt>(filtered.size());
  z.next_out = stream.data();
  z.avail_out = static_cast<uInt>(stream.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  stream.resize(z.total_out);
  deflateEnd(&z);
  pngfamily::Format format;
  format.colorType = PNG_COLOR_TYPE_GRAY;
  format.bitDepth = 1;
  std::vector<std::uint8_t> png;
  // The file size is what the optimiser's output is compared against.
  EXPECT_TRUE(pngfamily::Assemble(format, page.width, page.height, 0, stream, png));
  return png.size();
}

// Whichever filter suits a page (all of them on a white page, none on text or a dithered photograph, Up on
// a hatched drawing), the optimiser finds it: its file is no larger than the one any single filter makes.
TEST_F(PngFamilyTest, OneBitPagesComeOutNoLargerThanUnderAnyOneFilter) {
  using pngfamily::RowFilter;
  TempDir dir;
  // A letter page at 200 dots an inch: more rows than the near-optimal parse is tried on, fewer than a
  // megabyte.
  constexpr std::uint32_t kWidth = 1700, kHeight = 2200;
  const struct {
    const char* name;
    StoredPng page;
  } pages[] = {
      {"white", OneBitPage(kWidth, kHeight, std::vector<bool>(std::size_t{kWidth} * kHeight, false))},
      {"a few lines", OneBitPage(kWidth, kHeight, TextInk(kWidth, kHeight, 6))},
      {"text", OneBitPage(kWidth, kHeight, TextInk(kWidth, kHeight, 80))},
      {"hatched", OneBitPage(kWidth, kHeight, HatchedInk(kWidth, kHeight, 200))},
      {"dithered", OneBitPage(kWidth / 2, kHeight / 2, DitheredInk(kWidth / 2, kHeight / 2))},
  };
  for (const auto& [name, page] : pages) {
    SCOPED_TRACE(name);
    const std::string plain = Encode(page);
    WriteFile(dir / "page.png", plain);
    ASSERT_TRUE(Optimize(dir / "page.png", dir / "optimised.png", {.force = true}));
    const std::string optimised = ReadFile(dir / "optimised.png");
    for (RowFilter filter : {RowFilter::kNone, RowFilter::kSub, RowFilter::kUp, RowFilter::kAverage,
                             RowFilter::kPaeth, RowFilter::kAdaptive})
      EXPECT_LE(optimised.size(), FixedFilterSize(page, filter)) << "filter " << static_cast<int>(filter);
    EXPECT_EQ(Decode(optimised), Decode(plain));
  }
}

// ---- Deflate ----

// A fresh zlib stream with the largest memory, as every deflate was once made.
std::vector<std::uint8_t> FreshZlib(const std::vector<std::uint8_t>& data, int level, int strategy) {
  z_stream z{};
  // A 15-bit window and memory level 9, the largest zlib allows.
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 15, 9, strategy), Z_OK);
  std::vector<std::uint8_t> stream(deflateBound(&z, static_cast<uLong>(data.size())));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = stream.data();
  z.avail_out = static_cast<uInt>(stream.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  stream.resize(z.total_out);
  deflateEnd(&z);
  return stream;
}

std::vector<std::uint8_t> FreshLibdeflate(const std::vector<std::uint8_t>& data, int level) {
  // libdeflate in zlib format at the given level; the vector is shrunk to the size the call
  // returns.
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
  std::vector<std::uint8_t> stream(libdeflate_zlib_compress_bound(compressor, data.size()));
  stream.resize(libdeflate_zlib_compress(compressor, data.data(), data.size(), stream.data(), stream.size()));
  libdeflate_free_compressor(compressor);
  return stream;
}

// The state kept from one deflate to the next, and zlib's memory sized to the data, change only what a
// deflate costs: every stream is the one a fresh stream with the largest memory makes.
TEST(PngDeflate, EveryStreamIsTheOneAFreshStreamMakes) {
  using pngfamily::Deflater;
  // zlib strategies and levels across the range, plus libdeflate at both ends of its scale.
  const Deflater deflaters[] = {
      {.library = Deflater::Library::kZlib, .level = 1, .strategy = Z_RLE},
      {.library = Deflater::Library::kLibdeflate, .level = 1},
      {.library = Deflater::Library::kZlib, .level = 1, .strategy = Z_DEFAULT_STRATEGY},
      {.library = Deflater::Library::kZlib, .level = 6, .strategy = Z_HUFFMAN_ONLY},
      {.library = Deflater::Library::kZlib, .level = 9, .strategy = Z_FILTERED},
      {.library = Deflater::Library::kLibdeflate, .level = 12},
  };
  // Around each size where a memory level's symbol buffer fills, in runs, noise and repeated phrases.
  for (std::size_t size : {std::size_t{1}, std::size_t{126}, std::size_t{127}, std::size_t{432}, std::size_t{511},
                           std::size_t{2000}, std::size_t{10000}, std::size_t{32767}, std::size_t{70000}})
    for (int kind = 0; kind < 3; ++kind) {
      SCOPED_TRACE(std::to_string(size) + " bytes, kind " + std::to_string(kind));
      std::vector<std::uint8_t> data(size);
      for (std::size_t i = 0; i < size; ++i) {
        const auto u = static_cast<std::uint32_t>(i);
        // Kind 0 is runs of 37 bytes, one in three noise and the rest zeros. Kind 1 is noise. Kind
        // 2 draws letters from the 20-character phrase in groups of five.
        data[i] = static_cast<std::uint8_t>(kind == 0   ? (u / 37 % 3 == 0 ? Mix(u, 1, 5) : 0)
                                            : kind == 1 ? Mix(u, 2, 7)
                                                        : "the quick brown fox "[Mix(u / 5, 3, 3) % 20]);
      }
      for (const Deflater& deflater : deflaters) {
        SCOPED_TRACE("level " + std::to_string(deflater.level) + ", strategy " + std::to_string(deflater.strategy));
        std::vector<std::uint8_t> stream;
        // The stream must match a fresh compressor's byte for byte, so reused state may only
        // change cost, never output.
        ASSERT_TRUE(pngfamily::Deflate(data, deflater, stream));
        EXPECT_EQ(stream, deflater.library == Deflater::Library::kZlib
                              ? FreshZlib(data, deflater.level, deflater.strategy)
                              : FreshLibdeflate(data, deflater.level));
      }
    }
}

// ---- BundleFolderQZB ----

TEST_F(PngFamilyTest, BundleFolderIsTwoLevelsAboveTheProgram) {
  // Called with no object.
  REALfolderItem result = Routine<BundleFn>(kBundleKey)(nullptr);
  ASSERT_NE(result, nullptr);
  auto* object = reinterpret_cast<fw::Object*>(result);
  // Adopt takes over the returned reference without adding one. A count of 1 then means the
  // routine handed back exactly the reference the caller now owns.
  fw::Ref<fw::Object> owned = fw::Ref<fw::Object>::Adopt(object);
  auto* folder = dynamic_cast<fw::FolderItem*>(object);
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(object->RefCount(), 1);
  EXPECT_TRUE(fs::is_directory(folder->NativePath()));
  // The folder holding the executable's folder, found through /proc/self/exe.
  EXPECT_EQ(folder->NativePath(), fs::read_symlink("/proc/self/exe").parent_path().parent_path());
}

}  // namespace
