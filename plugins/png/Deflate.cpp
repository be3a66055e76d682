#include "Deflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace pngfamily {
namespace {

constexpr int kMemLevel = 9;

// Matching by runs or not at all never looks at zlib's hash, and a block ends only once the symbol buffer
// is full: the smallest memory level that holds every symbol of the data gives the very stream the
// largest gives, with a fraction of the memory to allocate and clear. Stored blocks are cut to the buffer,
// so level 0 keeps the largest.
int MemLevelFor(const Deflater& deflater, std::size_t size) {
  if (deflater.level == 0 || (deflater.strategy != Z_RLE && deflater.strategy != Z_HUFFMAN_ONLY)) return kMemLevel;
  int memLevel = 1;
  while (memLevel < kMemLevel && (std::size_t{1} << (memLevel + 6)) < size + 2) ++memLevel;
  return memLevel;
}

// zlib's state and libdeflate's compressor, kept by each thread from one call to the next with the same
// parameters: a batch of small pictures would otherwise allocate and clear them once a picture.
class ZlibStream {
 public:
  ZlibStream() = default;
  ~ZlibStream() { Drop(); }
  ZlibStream(const ZlibStream&) = delete;
  ZlibStream& operator=(const ZlibStream&) = delete;

  // Ready for a new stream; nil when out of memory.
  z_stream* For(int level, int windowBits, int memLevel, int strategy) {
    const int wanted[] = {level, windowBits, memLevel, strategy};
    if (ready_ && std::equal(wanted, wanted + 4, params_) && deflateReset(&z_) == Z_OK) return &z_;
    Drop();
    z_ = z_stream{};
    if (deflateInit2(&z_, level, Z_DEFLATED, windowBits, memLevel, strategy) != Z_OK) return nullptr;
    std::copy(wanted, wanted + 4, params_);
    ready_ = true;
    return &z_;
  }

 private:
  void Drop() {
    if (ready_) deflateEnd(&z_);
    ready_ = false;
  }

  z_stream z_{};
  int params_[4] = {};
  bool ready_ = false;
};

class Compressor {
 public:
  Compressor() = default;
  ~Compressor() { libdeflate_free_compressor(compressor_); }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  // Nil when out of memory.
  libdeflate_compressor* For(int level) {
    if (compressor_ && level == level_) return compressor_;
    libdeflate_free_compressor(compressor_);
    compressor_ = libdeflate_alloc_compressor(level);
    level_ = level;
    return compressor_;
  }

 private:
  libdeflate_compressor* compressor_ = nullptr;
  int level_ = 0;
};

thread_local ZlibStream tZlib;
thread_local Compressor tCompressor;

// Room for the largest stream, not cleared first: a flat picture's stream fills a small part of it, and the
// rest is never touched. Nil when out of memory.
std::unique_ptr<std::uint8_t[]> Untouched(std::size_t bytes) noexcept {
  try {
    return std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
  } catch (...) {
    return nullptr;
  }
}

bool Keep(const std::uint8_t* stream, std::size_t size, std::vector<std::uint8_t>& out) noexcept {
  try {
    out.assign(stream, stream + size);
    return true;
  } catch (...) {
    return false;
  }
}

bool DeflateWithZlib(const std::vector<std::uint8_t>& data, const Deflater& deflater,
                     std::vector<std::uint8_t>& out) {
  z_stream* z = tZlib.For(deflater.level, deflater.windowBits, MemLevelFor(deflater, data.size()), deflater.strategy);
  if (!z) return false;
  const uLong bound = deflateBound(z, data.size());
  // One call does it all: the family's largest pictures stay within zlib's 32-bit counts.
  if (data.size() > std::numeric_limits<uInt>::max() || bound > std::numeric_limits<uInt>::max()) return false;
  const std::unique_ptr<std::uint8_t[]> buffer = Untouched(bound);
  if (!buffer) return false;
  z->next_in = const_cast<Bytef*>(data.data());
  z->avail_in = static_cast<uInt>(data.size());
  z->next_out = buffer.get();
  z->avail_out = static_cast<uInt>(bound);
  return deflate(z, Z_FINISH) == Z_STREAM_END && Keep(buffer.get(), z->total_out, out);
}

bool DeflateWithLibdeflate(const std::vector<std::uint8_t>& data, int level, std::vector<std::uint8_t>& out) {
  libdeflate_compressor* compressor = tCompressor.For(level);
  if (!compressor) return false;
  const std::size_t bound = libdeflate_zlib_compress_bound(compressor, data.size());
  const std::unique_ptr<std::uint8_t[]> buffer = Untouched(bound);
  if (!buffer) return false;
  const std::size_t size = libdeflate_zlib_compress(compressor, data.data(), data.size(), buffer.get(), bound);
  return size > 0 && Keep(buffer.get(), size, out);
}

}  // namespace

bool Deflate(const std::vector<std::uint8_t>& data, const Deflater& deflater,
             std::vector<std::uint8_t>& out) {
  return deflater.library == Deflater::Library::kLibdeflate ? DeflateWithLibdeflate(data, deflater.level, out)
                                                            : DeflateWithZlib(data, deflater, out);
}

}  // namespace pngfamily
