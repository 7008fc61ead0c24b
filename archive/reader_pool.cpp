#include "reader_pool.h"

namespace kw::archive {

ReaderPool::ReaderPool(ArchiveLocation location, std::size_t kept) : location_(std::move(location)), kept_(kept) {}

ReaderPool::Lease::~Lease() {
  if (archive_ != nullptr) {
    pool_->GiveBack(std::move(archive_));
  }
}

ReaderPool::Lease ReaderPool::Borrow() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!idle_.empty()) {
      std::unique_ptr<Archive> archive = std::move(idle_.back());
      idle_.pop_back();
      return Lease(*this, std::move(archive));
    }
  }
  // Opened outside the lock: a server's login takes a while, and others
  // may give one back meanwhile.
  return Lease(*this, Archive::Open(location_, Archive::Access::Read));
}

void ReaderPool::GiveBack(std::unique_ptr<Archive> archive) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (idle_.size() < kept_) {
    idle_.push_back(std::move(archive));
  }
}

}  // namespace kw::archive
