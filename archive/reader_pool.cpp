/*
 * Lends read-only archives, at most `most_` at once. `Borrow` waits up to `wait_` for a free slot,
 * then reuses an idle archive or opens a new one outside the lock. A `Lease` returns its archive
 * through `GiveBack` when destroyed, which keeps at most `kept_` idle and wakes one waiter.
 */
#include "reader_pool.h"

namespace kw::archive {

ReaderPool::ReaderPool(ArchiveLocation location, std::size_t kept, std::size_t most, std::chrono::milliseconds wait)
    : location_(std::move(location)), kept_(kept), most_(most), wait_(wait) {}

ReaderPool::Lease::~Lease() {
  if (pool_ != nullptr) {
    pool_->GiveBack(std::move(archive_));
  }
}

// The moved-from lease's `pool_` becomes null, so its destructor gives nothing back.
ReaderPool::Lease::Lease(Lease&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)), archive_(std::move(other.archive_)) {}

ReaderPool::Lease ReaderPool::Borrow() {
  std::unique_lock<std::mutex> lock(mutex_);
  // This is false only if `lent_` still reaches `most_` when `wait_` runs out.
  if (!returned_.wait_for(lock, wait_, [this] { return lent_ < most_; })) {
    throw ArchiveError(ErrorKind::Locked,
                       Problem::Said(location_.Display, Action::Read,
                                     "all " + std::to_string(most_) + " readers' connections stayed busy"));
  }
  // The slot is counted before opening, so borrowers in parallel cannot pass `most_`.
  ++lent_;
  if (!idle_.empty()) {
    std::unique_ptr<Archive> archive = std::move(idle_.back());
    idle_.pop_back();
    return Lease(*this, std::move(archive));
  }
  lock.unlock();
  // Opened outside the lock: a server's login takes a while, and others
  // may give one back meanwhile.
  try {
    return Lease(*this, Archive::Open(location_, Archive::Access::Read));
  } catch (...) {
    // Passing null frees the counted slot without keeping an archive.
    GiveBack(nullptr);
    throw;
  }
}

void ReaderPool::GiveBack(std::unique_ptr<Archive> archive) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    --lent_;
    if (archive != nullptr && idle_.size() < kept_) {
      idle_.push_back(std::move(archive));
    }
  }
  returned_.notify_one();
}

}  // namespace kw::archive
