// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue's lock: how a program starting on a catalogue, or an import, learns that
// another running program or import already works on it. Each save replaces the whole data
// file, so two programs saving one file silently undo each other's work. Advisory only (it
// keeps nobody from the file), held until it is given up or the process ends. The holder says
// who it is in a file beside the lock, which only names it: whether the lock is held is the
// lock's own answer, never the file's. Plain POSIX.
#pragma once

#include <string>

enum class CatalogueLock {
  kTaken,          // this process holds the lock now
  kHeldByAnother,  // another process holds it
  kUnavailable,    // the folder cannot be opened or its file system has no such locks
};

// Who takes the lock, and who holds it as far as its file says.
enum class TLockHolderKind : char {
  kUnknown,  // the file names no running process (not written yet, or left by a killed one)
  kProgram,  // the program Databáza rastlín
  kImport,   // an import of rastliny-csv
};

struct TLockHolder {
  TLockHolderKind Kind = TLockHolderKind::kUnknown;
  long Pid = 0;  // when known
};

// The file in the locked folder where the holder says who it is, one line:
// "program PID START" or "import PID START", START the process's start time as the system
// counts it (/proc/PID/stat), so that a later process of the same number is not taken for it.
// Removed when the lock is given up; one a killed holder left is written over by the next.
inline constexpr char kLockHolderFile[] = ".rastliny-zamok";

// The file a save of the data file `name` replaces: the end of the chain of symbolic links
// starting at `name` (the file need not exist); `name` itself where the chain cannot be read.
std::string CatalogueFile(const std::string& name);

// The folder whose entry a save of the data file `name` replaces: that of the file at the end
// of the chain of symbolic links starting at `name` (the file need not exist), "." for a name
// without a folder; the folder of `name` itself where the chain cannot be read.
std::string CatalogueFolder(const std::string& name);

// Takes an exclusive lock on the folder itself (flock on the folder, opened read-only), which
// no save's rename can move away, and writes kLockHolderFile in it, naming this process as
// `as` (where the folder takes no file, the lock stands all the same). Whatever lock this
// process held before is given up first, so that a new start in the same process never meets
// its own old lock. Only system calls: safe in a child just forked from a process with
// threads.
CatalogueLock LockCatalogueFolder(const char* folder,
                                  TLockHolderKind as = TLockHolderKind::kProgram);

// LockCatalogueFolder(CatalogueFolder(name), as).
CatalogueLock LockCatalogue(const std::string& name,
                            TLockHolderKind as = TLockHolderKind::kProgram);

// Whether this process holds a catalogue's lock now.
bool HoldsCatalogueLock();

// Who the holder file in `folder` names: a process that runs and started when the file says;
// kUnknown for anything else. Only for telling the user who it is.
TLockHolder LockHolderOf(const std::string& folder);

// Gives up the lock this process holds, if any, and removes the holder file it wrote.
void ReleaseCatalogueLock();
