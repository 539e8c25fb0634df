// SPDX-License-Identifier: GPL-3.0-or-later
// The data file on disk: read whole in one go, written to a new file that replaces the old
// one only once it is complete and on disk. Plain POSIX; every call's result is checked at
// once and mapped to an input/output error.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <stdexcept>
#include <string>

#include "base/file_calls.h"

// An input/output failure of loading or saving: one of the codes below or the operating
// system's error number, and its message, e.g. kFileNotFound, "File not found".
class EInOutError : public std::runtime_error {
 public:
  EInOutError(int code, const std::string& message);
  int ErrorCode;
};

namespace data_file {

// The codes of EInOutError that are not the system's own error numbers, with their messages.
inline constexpr int kFileNotFound = 2;      // "File not found"
inline constexpr int kInvalidFilename = 3;   // "Invalid filename"
inline constexpr int kTooManyOpenFiles = 4;  // "Too many open files"
inline constexpr int kAccessDenied = 5;      // "File access denied"
inline constexpr int kReadBeyondEnd = 100;   // "Read beyond end of file": a short read
inline constexpr int kDiskFull = 101;        // "Disk full": a short write

// What a load or a save is doing when an error number arrives: ENOENT means "File not found"
// while loading and "Invalid filename" (a folder of the name is missing) while saving.
enum class Operation { kLoad, kSave };

// The error for the operating system's error number err: ENOENT kFileNotFound
// (kInvalidFilename while saving), ENOTDIR and ENAMETOOLONG kInvalidFilename, EMFILE and
// ENFILE kTooManyOpenFiles, EACCES, EPERM, EROFS and EISDIR kAccessDenied, ENOSPC, EDQUOT
// and EFBIG kDiskFull, any other n itself with "I/O error n".
EInOutError ErrorFor(int err, Operation op);

// What a file that is not a regular file is, in Slovak words for the user (Windows-1250):
// "pomenovaná rúra", "zariadenie", "soket"; mode 0 when it is not known.
std::string KindOfFile(mode_t mode);

// The file-system calls the data file goes through: the process's own table, which tests
// fill with their own calls to make any one of them fail.
using sys::Calls;
using sys::FileCalls;
using sys::SystemCalls;

// A save that failed after the target had already been replaced by the new contents and
// could not be put back: the file now holds what was being saved (and its message says so).
class EHoldsNewContents : public EInOutError {
 public:
  using EInOutError::EInOutError;
};

// What a data file was when it was read or written, to tell later whether another program
// has replaced or changed it since: its device, inode, size, modification time and change
// time. The change time is the system's own: every write, link, rename or change of the
// times sets it to the present, and no program can set it back, so that a file rewritten at
// the same size with its modification time set back still differs. Exists is false for
// "there was no file".
struct FileStamp {
  bool Exists = false;
  dev_t Device = 0;
  ino_t Inode = 0;
  off_t Size = 0;
  struct timespec Modified {};
  struct timespec Changed {};

  static FileStamp Of(const struct stat& st);
  bool operator==(const FileStamp& other) const;
};

struct ReadResult {
  std::size_t Bytes = 0;  // bytes stored at dest, a multiple of the record size
  bool TooLong = false;   // the file is longer than capacity; nothing was read
  FileStamp Stamp;        // the file as it was opened
};

// How ReadWhole opens the file: for a load that will be saved again (a read-only file fails
// as it would when saved), or for a reader that never writes it (a read-only file is read).
enum class Access { kToSave, kToRead };

// Opens the existing file `name` (for reading and writing, or for reading alone: access),
// checks its length against capacity and reads it whole into dest.
// The open never blocks: a pipe, a device or a socket under the name is refused
// (kAccessDenied, a Slovak message) before anything is read. A length that is not a multiple of
// recordSize raises kReadBeyondEnd; any failing call raises its EInOutError. The file is always
// closed again.
ReadResult ReadWhole(const std::string& name, unsigned char* dest, std::size_t capacity,
                     std::size_t recordSize, Access access = Access::kToSave);

// Replaces the contents of `name` with the size bytes at bytes:
//   1. follows symbolic links to the file they name (the links stay as they are); a pipe, a
//      device or a socket there is refused before it is opened (kAccessDenied, a Slovak message);
//   2. checks that an existing file can be opened for writing, and takes its permission
//      bits, owner and group;
//   3. removes what killed saves of the same file left beside it (see the .cpp);
//   4. with keepOld and an existing file, gives the old file a second name, the first free
//      one of name + ".bak", name + ".bak.1", ... (a hard link: no copy, whatever its size;
//      a copy only where the file system has no hard links);
//   5. writes a new file beside the target, syncs it, gives it the old file's permission
//      bits (and owner and group, where the process may set them), and exchanges it with
//      the target (renameat2 with RENAME_EXCHANGE): the old file is then under the new one's
//      temporary name until the folder is synced, and removed afterwards. Where the file
//      system cannot exchange, the new file is renamed over the target, the old file
//      keeping a second name until the folder is synced.
// Where the folder takes no new file but the file itself is writable, the file is
// rewritten in place instead (without keepOld only; see the .cpp for why that is less safe).
// Any failure removes what the save made (the new file, the backup), puts the old file back
// where it had already been replaced, and raises its EInOutError: the old file is then byte
// for byte as it was. Where that cannot be, the message says what the file now holds, and
// when that is the new contents the error is an EHoldsNewContents. Returns the backup's
// name, empty when none was made.
std::string WriteWhole(const std::string& name, const unsigned char* bytes, std::size_t size,
                       bool keepOld);

struct WriteResult {
  std::string Backup;             // the backup of the file found at the start, or empty
  std::string LateBackup;         // the backup of a file put there or changed while writing
  bool ChangedByAnother = false;  // the file there was not the expected one
  FileStamp Written;              // the new file, as it is once renamed into place
};

// WriteWhole, which also compares the file it replaces with `expected` where that is given:
// a file that is not the one described (another program has replaced or changed it, or made
// it where there was none) is kept under a backup name as with keepOld, and
// ChangedByAnother is set. The result also describes the new file, for the next comparison.
//
// Whether or not `expected` is given, the file the save started from is held open and
// compared with, its change time included, until the new file is in place: what the
// exchange takes from the target's name is exactly what stood there at that instant, and
// when that is not the start file as it was (another program has replaced it, or changed it
// in place, or made one where there was none, at any moment of the save), it is kept under a
// backup name too (ChangedByAnother, and LateBackup names that backup). Without the
// exchange, the file is looked at once more immediately before the rename, and what another
// program puts there between that look and the rename is replaced unseen. WriteWhole does
// the same.
WriteResult ReplaceWhole(const std::string& name, const unsigned char* bytes, std::size_t size,
                         bool keepOld, const FileStamp* expected);

}  // namespace data_file
