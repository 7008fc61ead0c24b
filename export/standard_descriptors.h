#pragma once

namespace kw {

// Makes sure descriptors 0, 1 and 2 are open, opening /dev/null on any that
// is closed (a program started with "2>&-"). Call it first thing in main():
// otherwise the next file opened takes the free number, and messages meant
// for standard error land inside an export.
void EnsureStandardDescriptors();

}  // namespace kw
