#pragma once
// Connections to one archive for readers that come and go, such as a
// server's requests: each reader borrows an archive opened for reading and
// gives it back, so a server's login or a file's opening is not paid per
// request, and readers never share a connection at the same time. A few are
// kept between readers, and no more than a set number are lent at once: a
// database server allows each client so many connections, and readers past
// that wait for one to come back.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "archive.h"

namespace kw::archive {

class ReaderPool {
 public:
  // `wait`: how long a reader waits for one of `most` lent archives.
  ReaderPool(ArchiveLocation location, std::size_t kept, std::size_t most, std::chrono::milliseconds wait);

  // An archive lent until the lease ends. A lease whose connection failed
  // (ErrorKind::Connection) is better dropped than given back: Drop().
  class Lease {
   public:
    Lease(ReaderPool& pool, std::unique_ptr<Archive> archive) : pool_(&pool), archive_(std::move(archive)) {}
    ~Lease();
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&&) = delete;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    Archive& operator*() const { return *archive_; }
    Archive* operator->() const { return archive_.get(); }
    // Closes the connection instead of giving it back.
    void Drop() { archive_.reset(); }

   private:
    ReaderPool* pool_;
    std::unique_ptr<Archive> archive_;
  };

  // Throws ArchiveError when no archive can be opened, or none came back
  // within the wait (ErrorKind::Locked).
  Lease Borrow();

 private:
  // Gives back `archive`, or only its place when it was dropped (null).
  void GiveBack(std::unique_ptr<Archive> archive);

  ArchiveLocation location_;
  std::size_t kept_;
  std::size_t most_;
  std::chrono::milliseconds wait_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::size_t lent_ = 0;
  std::vector<std::unique_ptr<Archive>> idle_;
};

}  // namespace kw::archive
