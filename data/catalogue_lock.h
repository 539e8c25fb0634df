// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue's lock: how a program starting on a catalogue learns that another running
// program already works on it. Each save replaces the whole data file, so two programs saving
// one file silently undo each other's work. Advisory only (it keeps nobody from the file),
// held until the process ends, and it makes no file. Plain POSIX.
#pragma once

#include <string>

enum class CatalogueLock {
  kTaken,          // this process holds the lock now
  kHeldByAnother,  // another process holds it
  kUnavailable,    // the folder cannot be opened or its file system has no such locks
};

// The file a save of the data file `name` replaces: the end of the chain of symbolic links
// starting at `name` (the file need not exist); `name` itself where the chain cannot be read.
std::string CatalogueFile(const std::string& name);

// The folder whose entry a save of the data file `name` replaces: that of the file at the end
// of the chain of symbolic links starting at `name` (the file need not exist), "." for a name
// without a folder; the folder of `name` itself where the chain cannot be read.
std::string CatalogueFolder(const std::string& name);

// Takes an exclusive lock on the folder itself (flock on the folder, opened read-only), which
// no save's rename can move away. Whatever lock this process held before is given up first,
// so that a new start in the same process never meets its own old lock. Only system calls:
// safe in a child just forked from a process with threads.
CatalogueLock LockCatalogueFolder(const char* folder);

// LockCatalogueFolder(CatalogueFolder(name)).
CatalogueLock LockCatalogue(const std::string& name);

// Gives up the lock this process holds, if any.
void ReleaseCatalogueLock();
