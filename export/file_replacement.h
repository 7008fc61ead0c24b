#pragma once
// Writing a file so that it appears only once it is complete: the text goes
// to a temporary file beside the target, which is flushed to the disk and
// then renamed over the old file. A failed or interrupted export, or a power
// cut at any moment, leaves either the earlier file or the new one, never a
// part of either.
//
// What the path names decides how it is written:
//
//   a regular file or no file   temporary file, fsync, rename, fsync of the folder;
//                               a replaced file's mode and owner are kept
//   a symbolic link             the same for the file it leads to (created when
//                               missing); the link stays
//   an open descriptor          written through that descriptor, at its offset and
//   (/dev/stdout, /dev/fd/N,    in its mode, so ">> all.csv" appends
//    /proc/self/fd/N)
//   a device, pipe or FIFO      opened and written as it is
//   a folder                    refused (EISDIR)

#include <sys/types.h>

#include <string>
#include <system_error>

#include "temporary_file.h"
#include "unique_fd.h"

namespace kw {

// A file opened by OpenToAppend.
struct AppendTarget {
  UniqueFd Fd;
  // The descriptor of a descriptor name (/dev/stdout, /dev/fd/N): a stream
  // the caller was handed, written at its offset and in its mode.
  bool SharedDescriptor = false;
  std::error_code Error;  // then Fd is not valid
};

// Opens `path` to be written as it goes, for a text that has no end at which
// a finished file could replace an older one (a live session): a descriptor
// name is shared as above, a device or FIFO opened as it is, and a file
// created or appended to (through a link, the file it leads to), never
// emptied: a session started again adds to what the last one wrote.
AppendTarget OpenToAppend(const std::string& path);

class FileReplacement {
 public:
  // Never throws: check Error() before writing to Descriptor().
  static FileReplacement Open(const std::string& path);

  FileReplacement() = default;
  FileReplacement(FileReplacement&&) = default;
  FileReplacement& operator=(FileReplacement&&) = default;

  int Descriptor() const { return fd_.Get(); }
  std::error_code Error() const { return error_; }
  // True when the bytes go straight to their destination (a descriptor, a
  // device, a pipe) rather than to a temporary file.
  bool InPlace() const { return temporary_.Empty() && fd_.Valid(); }

  // Puts the finished file in place. After an error nothing is replaced and
  // the temporary file is gone; so it is when the object is destroyed
  // without a commit.
  std::error_code Commit();

 private:
  UniqueFd fd_;
  TemporaryFile temporary_;
  std::string target_;  // what the temporary file becomes
  std::error_code error_;
  bool keepOwner_ = false;  // an earlier file's mode and owner are carried over
  mode_t mode_ = 0;
  uid_t owner_ = 0;
  gid_t group_ = 0;
};

}  // namespace kw
