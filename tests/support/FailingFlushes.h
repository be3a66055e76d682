// Flushes that fail: see FailingFlushes.cpp.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

enum class Flushes {
  OfItsFiles,  // the files in the folder and its file system: their data never reaches the disk
  OfItself,    // only the folder's own entries: its files are whole, but not their names
};

// From now on, those flushes of the folder fail with EIO; an empty path ends that.
void FailFlushesIn(const std::filesystem::path& folder, Flushes which = Flushes::OfItsFiles);

// From now on, waiting for the write of a file of the folder whose name holds `part` fails with EIO, while
// the file system's flushes pass: a failed write someone else's sync already heard of. An empty path ends
// that.
void FailWritesIn(const std::filesystem::path& folder, const std::string& part);

}  // namespace testing_support
