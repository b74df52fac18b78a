// Replacing a file so that a reader sees either the old bytes or the new
// ones, never a part: the bytes go to a new temporary file in the same folder
// (whose name does not end in .prom, so no textfile collector picks it up),
// are flushed to the disk, and the temporary file is renamed over the target
// (rename on POSIX systems, MoveFileExW with MOVEFILE_REPLACE_EXISTING on
// Windows, retried for up to 2 s while a reader holds the old file open
// without sharing its deletion). On any failure the temporary file is removed
// and the target is left as it was.
#ifndef KELVANE_APP_REPORT_ATOMICFILE_H_
#define KELVANE_APP_REPORT_ATOMICFILE_H_

#include <string>

namespace report {

// Replaces `path` with `bytes` (the new file readable by everyone, writable
// by its owner). Returns an empty string on success, else why it failed, in
// words for a person.
std::string WriteFileAtomically(const std::string& path, const std::string& bytes);

}  // namespace report

#endif  // KELVANE_APP_REPORT_ATOMICFILE_H_
