#pragma once
// A transaction as a scope: begun by the constructor, kept only by
// Commit(), rolled back by the destructor otherwise, so that an exception
// leaving the scope leaves the database as it was.

#include "sql_connection.h"

namespace kw::archive {

class Transaction {
 public:
  // Throws ArchiveError (ErrorKind::Locked for a writer that waited in
  // vain); nothing is then open.
  Transaction(SqlConnection& db, TransactionKind kind);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Throws ArchiveError when the database refuses; the destructor then
  // rolls back what is left.
  void Commit();
  // Until committed.
  bool Open() const { return open_; }

 private:
  SqlConnection& db_;
  bool open_ = true;
};

}  // namespace kw::archive
