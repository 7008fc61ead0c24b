#include "transaction.h"

namespace kw::archive {

Transaction::Transaction(SqlConnection& db, TransactionKind kind) : db_(db) { db_.Begin(kind); }

Transaction::~Transaction() {
  if (!open_) {
    return;
  }
  try {
    db_.Rollback();
  } catch (...) {
    // The connection is gone, and its transaction with it: the server or
    // SQLite's journal rolls back. A destructor that threw while an error
    // unwinds would end the program.
  }
}

void Transaction::Commit() {
  db_.Commit();
  open_ = false;
}

}  // namespace kw::archive
