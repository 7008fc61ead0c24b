#pragma once
// Connections to one archive for readers that come and go, such as a
// server's requests: each reader borrows an archive opened for reading and
// gives it back, so a server's login or a file's opening is not paid per
// request, and readers never share a connection at the same time. A few are
// kept between readers; any number may be lent at once.

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "archive.h"

namespace kw::archive {

class ReaderPool {
 public:
  ReaderPool(ArchiveLocation location, std::size_t kept);

  // An archive lent until the lease ends. A lease whose connection failed
  // (ErrorKind::Connection) is better dropped than given back: Drop().
  class Lease {
   public:
    Lease(ReaderPool& pool, std::unique_ptr<Archive> archive) : pool_(&pool), archive_(std::move(archive)) {}
    ~Lease();
    Lease(Lease&& other) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    Archive& operator*() const { return *archive_; }
    Archive* operator->() const { return archive_.get(); }
    void Drop() { archive_.reset(); }

   private:
    ReaderPool* pool_;
    std::unique_ptr<Archive> archive_;
  };

  // Throws ArchiveError when no archive can be opened.
  Lease Borrow();

 private:
  void GiveBack(std::unique_ptr<Archive> archive);

  ArchiveLocation location_;
  std::size_t kept_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Archive>> idle_;
};

}  // namespace kw::archive
