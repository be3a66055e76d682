#include "Prefetcher.h"

namespace batch {
namespace {

// How far ahead small files are decoded: far enough that the thread goes on without waking for each
// picture, and wakes again once half of it is taken. The memory held is bounded too, whatever the files
// hold.
constexpr std::size_t kAhead = 16;
constexpr std::int64_t kAheadBytes = 16 << 20;

std::int64_t BytesOf(const fw::Ref<fw::Picture>& picture) {
  return picture ? std::int64_t{picture->RowBytes()} * picture->Height() : 0;
}

}  // namespace

Prefetcher::~Prefetcher() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Prefetcher::Allow(std::size_t current) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    wake = !allowed_;
    allowed_ = true;
    allowedFrom_ = current + 1;
    if (next_ < allowedFrom_) next_ = allowedFrom_;
  }
  if (current + 1 >= items_.size()) return;
  if (!thread_.joinable()) thread_ = std::thread([this] { Work(); });
  if (wake) changed_.notify_all();
}

void Prefetcher::Hold() {
  std::lock_guard lock(mutex_);
  allowed_ = false;
}

fw::Ref<fw::Picture> Prefetcher::Take(std::size_t index) {
  {
    std::unique_lock lock(mutex_);
    // The thread is decoding this very item.
    changed_.wait(lock, [&] { return !decoding_ || next_ != index + 1; });
    while (!ready_.empty() && ready_.front().index < index) {
      readyBytes_ -= BytesOf(ready_.front().picture);
      ready_.pop_front();
    }
    if (!ready_.empty() && ready_.front().index == index) {
      fw::Ref<fw::Picture> picture = std::move(ready_.front().picture);
      ready_.pop_front();
      readyBytes_ -= BytesOf(picture);
      const bool resume = full_ && ready_.size() <= kAhead / 2 && readyBytes_ <= kAheadBytes / 2;
      if (resume) full_ = false;
      lock.unlock();
      if (resume) changed_.notify_all();
      return picture;
    }
    // Not decoded ahead: it is decoded here, and the thread passes it by.
    if (next_ <= index) next_ = index + 1;
  }
  return index < items_.size() && items_[index] ? items_[index]->OpenAsPicture() : nullptr;
}

bool Prefetcher::NextToDecode(std::size_t& index) const {
  if (stop_ || !allowed_ || full_ || decoding_ || next_ >= items_.size()) return false;
  index = next_;
  return true;
}

void Prefetcher::Work() {
  for (;;) {
    std::size_t index = 0;
    fw::Ref<fw::FolderItem> item;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stop_ || NextToDecode(index); });
      if (stop_) return;
      item = items_[index];
    }
    // A large file is decoded ahead only as the very next item: a run of small ones stops before it.
    const bool large = item && item->Length() >= kLarge;
    {
      std::lock_guard lock(mutex_);
      std::size_t now = 0;
      if (!NextToDecode(now) || now != index) continue;
      if (large && index != allowedFrom_) {
        allowed_ = false;
        continue;
      }
      next_ = index + 1;
      decoding_ = true;
    }
    fw::Ref<fw::Picture> picture = item ? item->OpenAsPicture() : nullptr;
    {
      std::lock_guard lock(mutex_);
      decoding_ = false;
      readyBytes_ += BytesOf(picture);
      ready_.push_back(Decoded{index, std::move(picture)});
      full_ = ready_.size() >= kAhead || readyBytes_ >= kAheadBytes;
    }
    changed_.notify_all();
  }
}

}  // namespace batch
