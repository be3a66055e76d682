// Flushes that fail as on a disk whose data writes fail: syncfs of the file system a chosen folder is on,
// and fsync and fdatasync of the files in it, give EIO; the folder's own entries still reach the disk. In
// the other mode only the folder's own fsync fails, as when the disk fails just as the names are written.
// Apart from these, waiting for the write of chosen files of a folder (sync_file_range) can fail alone.
// Linked into a test program it stands in for the C library's calls, and the test chooses the folder;
// preloaded into the real program, SPECKMOOR_FAILING_FOLDER names it.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "FailingFlushes.h"
#include "Interpose.h"

namespace {

std::atomic<const std::string*> gFolder{nullptr};
std::atomic<testing_support::Flushes> gWhich{testing_support::Flushes::OfItsFiles};
// The folder and the part of a name whose files' writes fail.
struct FailingWrites {
  std::string folder, part;
};
std::atomic<const FailingWrites*> gWrites{nullptr};

[[gnu::constructor]] void FromEnvironment() {
  if (const char* folder = std::getenv("SPECKMOOR_FAILING_FOLDER")) gFolder = new std::string(folder);
}

enum class Call { Fsync, Syncfs };

// Whether this call on `fd` fails.
bool Failing(int fd, Call call) {
  const std::string* folder = gFolder.load();
  if (!folder) return false;
  const bool ofItself = gWhich.load() == testing_support::Flushes::OfItself;
  const interpose::Place place = interpose::PlaceOf(fd, *folder);
  const bool isFolder = place == interpose::Place::TheFolder;
  const bool inFolder = place == interpose::Place::InTheFolder;
  if (ofItself) return call == Call::Fsync && isFolder;
  return call == Call::Syncfs ? isFolder || inFolder : inFolder;
}

bool WriteFailing(int fd) {
  const FailingWrites* writes = gWrites.load();
  if (!writes) return false;
  char path[4096];
  const ssize_t length = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
  if (length <= 0) return false;
  const std::string file(path, static_cast<std::size_t>(length));
  const std::string folder = writes->folder + "/";
  return file.rfind(folder, 0) == 0 && file.find('/', folder.size()) == std::string::npos &&
         file.find(writes->part, folder.size()) != std::string::npos;
}

using interpose::Real;

}  // namespace

namespace testing_support {

void FailFlushesIn(const std::filesystem::path& folder, Flushes which) {
  gWhich = which;
  // Left alive: a thread may still be reading the last one.
  gFolder = folder.empty() ? nullptr : new std::string(folder.string());
}

void FailWritesIn(const std::filesystem::path& folder, const std::string& part) {
  // Left alive, as above.
  gWrites = folder.empty() ? nullptr : new FailingWrites{folder.string(), part};
}

}  // namespace testing_support

extern "C" {

[[gnu::visibility("default")]] int fsync(int fd) {
  if (Failing(fd, Call::Fsync)) {
    errno = EIO;
    return -1;
  }
  return Real<int (*)(int)>("fsync")(fd);
}

[[gnu::visibility("default")]] int syncfs(int fd) {
  if (Failing(fd, Call::Syncfs)) {
    errno = EIO;
    return -1;
  }
  return Real<int (*)(int)>("syncfs")(fd);
}

[[gnu::visibility("default")]] int sync_file_range(int fd, off64_t offset, off64_t count, unsigned int flags) {
  if ((flags & SYNC_FILE_RANGE_WAIT_AFTER) && WriteFailing(fd)) {
    errno = EIO;
    return -1;
  }
  return Real<int (*)(int, off64_t, off64_t, unsigned int)>("sync_file_range")(fd, offset, count, flags);
}

[[gnu::visibility("default")]] int fdatasync(int fd) {
  if (Failing(fd, Call::Fsync)) {
    errno = EIO;
    return -1;
  }
  return Real<int (*)(int)>("fdatasync")(fd);
}

}  // extern "C"
