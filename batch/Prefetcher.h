// Decodes the items after the current one of a batch on a thread of its own while the batch works on the
// current one.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/FolderItem.h"

namespace batch {

class Prefetcher {
 public:
  // Files at least this large are decoded ahead only as the very next item: they take long enough for
  // one to cover the work on the current picture, and each may hold a photograph's memory.
  static constexpr std::uintmax_t kLarge = 64 * 1024;

  // The batch's walk, which outlives the prefetcher.
  explicit Prefetcher(const std::vector<fw::Ref<fw::FolderItem>>& items) : items_(items) {}
  // Waits for a decode under way; what was decoded ahead is let go.
  ~Prefetcher();
  Prefetcher(const Prefetcher&) = delete;
  Prefetcher& operator=(const Prefetcher&) = delete;

  // The batch, at item `current`, has just looked for a cancel and seen none: the items after it may be
  // decoded ahead, a run of small files or the next one when it is large. The thread is made on first
  // use, so a folder without pictures never makes one.
  void Allow(std::size_t current);
  // The batch has seen a cancel: nothing more is opened.
  void Hold();
  // The picture of item `index`: the one decoded ahead, else decoded now. Indices only grow.
  fw::Ref<fw::Picture> Take(std::size_t index);

 private:
  struct Decoded {
    std::size_t index;
    fw::Ref<fw::Picture> picture;
  };

  // The next item to decode ahead, or none (false) for now. Called with the lock held.
  bool NextToDecode(std::size_t& index) const;
  void Work();

  const std::vector<fw::Ref<fw::FolderItem>>& items_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t allowedFrom_ = 0;  // the item after the one the batch stood at when it allowed
  bool allowed_ = false;
  std::size_t next_ = 0;          // the first item neither decoded ahead nor taken
  bool decoding_ = false;         // item next_ - 1 is being decoded ahead
  std::deque<Decoded> ready_;     // decoded ahead, in order
  std::int64_t readyBytes_ = 0;
  bool full_ = false;             // enough is decoded ahead: the thread waits until half of it is taken
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace batch
