/*
 * Writes a file in full under a temporary name beside the target, flushes it to the disk and then
 * renames it over the target, so the target changes in one step. Each platform branch returns an
 * empty string on success, or a sentence naming the step that failed followed by the system's
 * reason, and it removes its temporary file on any failure that comes after the file was created.
 */
#include "app/report/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#ifdef _WIN32
#include "platform/win32/Windows.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace report {

#ifdef _WIN32

namespace {

// Builds "step: system message (error N)" with the message in US English; the default argument
// reads the last error at the call, so a caller that has made other system calls since passes the
// code it saved, as the move loop does.
std::string LastError(const char* step, DWORD code = GetLastError()) {
  char* text = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<char*>(&text),
      0, nullptr);
  std::string message = n != 0 && text != nullptr ? std::string(text, n) : std::string();
  if (text != nullptr) LocalFree(text);
  // System messages end in a period and a line break, which are trimmed so the text fits inside
  // the longer sentence.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  return std::string(step) + ": " + (message.empty() ? "error" : message) + " (error " +
         std::to_string(code) + ")";
}

}  // namespace

std::string WriteFileAtomically(const std::string& path, const std::string& bytes) {
  // The argument's bytes are in the system's code page, as the path type
  // takes a narrow string here.
  const std::filesystem::path target(path);
  const std::wstring target_w = target.wstring();
  // The process id keeps two running copies from sharing one temporary name, and CREATE_NEW fails
  // rather than reuse a file that is already there.
  const std::wstring temp_w = target_w + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  HANDLE file = CreateFileW(temp_w.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastError("cannot create a temporary file beside it");
  std::string failure;
  std::size_t done = 0;
  while (failure.empty() && done < bytes.size()) {
    // WriteFile takes a DWORD count, so the bytes go in pieces of at most 1 MiB; a call that
    // writes nothing is treated as a failure, which keeps the loop from spinning.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0)
      failure = LastError("cannot write the temporary file");
    done += written;
  }
  if (failure.empty() && !FlushFileBuffers(file))
    failure = LastError("cannot flush the temporary file");
  CloseHandle(file);
  // A collector reading the old file holds it open without sharing its
  // deletion, and the move fails until it closes it: try again for up to 2 s.
  for (int attempt = 0; failure.empty(); ++attempt) {
    if (MoveFileExW(temp_w.c_str(), target_w.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      break;
    const DWORD error = GetLastError();
    // Attempts 0 to 40 make 41 tries with 50 ms between them, 40 waits or 2 s in all; any other
    // error fails at once.
    if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) || attempt == 40)
      failure = LastError("cannot move the temporary file over it", error);
    else
      Sleep(50);
  }
  if (!failure.empty()) DeleteFileW(temp_w.c_str());
  return failure;
}

#else

namespace {

std::string Errno(const char* step, int error) {
  return std::string(step) + ": " + std::strerror(error);
}

}  // namespace

std::string WriteFileAtomically(const std::string& path, const std::string& bytes) {
  const std::filesystem::path target(path);
  std::filesystem::path folder = target.parent_path();
  // A bare file name has no parent, and "." then puts the temporary file in the working folder
  // beside the target, so the rename stays on one file system.
  if (folder.empty()) folder = ".";
  // A hidden name that no collector's *.prom matches.
  std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  // mkstemp replaces the six X's in place, which is why temp is a writable string, and it creates
  // the file exclusively.
  const int fd = mkstemp(temp.data());
  if (fd < 0) return Errno("cannot create a temporary file beside it", errno);
  std::string failure;
  // mkstemp creates the file readable by its owner only, and the rename carries that mode over to
  // the target, so it is widened here.
  if (fchmod(fd, 0644) != 0) failure = Errno("cannot set the temporary file's mode", errno);
  std::size_t done = 0;
  while (failure.empty() && done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    // A write interrupted by a signal is retried; a return of 0, which sets no errno, is reported
    // as a full disk.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failure = Errno("cannot write the temporary file", n < 0 ? errno : ENOSPC);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // The data reaches the disk before the rename, so the target's name never points at contents
  // that could still be lost.
  if (failure.empty() && fsync(fd) != 0) failure = Errno("cannot flush the temporary file", errno);
  // A failing close is reported too, but only when no earlier step failed.
  if (close(fd) != 0 && failure.empty()) failure = Errno("cannot close the temporary file", errno);
  if (failure.empty() && rename(temp.c_str(), path.c_str()) != 0)
    failure = Errno("cannot rename the temporary file over it", errno);
  // Only the temporary file is removed; the target changes only through a rename that succeeded.
  if (!failure.empty()) unlink(temp.c_str());
  return failure;
}

#endif

}  // namespace report
