// The Windows drive backend: a drive path ("\\.\PhysicalDrive" N) is opened
// as it stands with CreateFileW, every exchange is one DeviceIoControl with
// the caller's control code and buffers, and CloseHandle gives it back.
//
// No exchange runs on the caller's thread (the window's, in the program): a
// driver can keep a synchronous DeviceIoControl without limit. Each exchange
// runs on a worker thread of its own, which opens the drive for itself with
// the arguments of the caller's open (a handle opened without
// FILE_FLAG_OVERLAPPED takes one request at a time, so a shared handle would
// let one stuck request hold the next), makes the call on that handle and
// closes it. The caller waits for the worker up to the bound, or up to the
// bound of the read if that comes first (a read runs from the open of a
// handle to its close, all its exchanges together); past it, the
// worker's request is cancelled (CancelSynchronousIo) and, when the worker
// still does not come back, it is recorded as a stuck call under the drive
// (disk/ExchangeDeadline.h): that drive's exchanges then fail at once until
// the worker has ended. A stuck worker owns what it works on, holds nothing
// of the backend's, and keeps neither the backend's destruction nor the
// program's end waiting.
//
// The three system calls go through TWin32DeviceCalls, so that tests can play
// the system's part; the default constructor uses the real ones.
#ifndef KELVANE_PLATFORM_WIN32_WIN32DEVICE_H_
#define KELVANE_PLATFORM_WIN32_WIN32DEVICE_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "disk/Device.h"
#include "disk/ExchangeDeadline.h"
#include "platform/win32/Windows.h"

namespace platform::win32 {

// The system calls the backend makes, with the system's own signatures. The
// workers call copies of them, possibly after the backend is gone.
struct TWin32DeviceCalls {
  std::function<HANDLE(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                       DWORD disposition, DWORD flags, HANDLE templateFile)>
      CreateFileW;
  std::function<BOOL(HANDLE device, DWORD code, LPVOID in, DWORD inLength, LPVOID out,
                     DWORD outLength, LPDWORD returned, LPOVERLAPPED overlapped)>
      DeviceIoControl;
  std::function<BOOL(HANDLE handle)> CloseHandle;

  // ::CreateFileW, ::DeviceIoControl and ::CloseHandle.
  static TWin32DeviceCalls System();
};

// How long an exchange's worker is given after its request was cancelled
// before it counts as stuck. Wine ends a cancelled synchronous request in
// about 0.3 s.
inline constexpr unsigned kCancelWaitMs = 500;

// The wall-clock bound of one read, all its exchanges together. A disk in
// standby spends up to one exchange's bound spinning up on the first; after
// that it answers from its memory in milliseconds. 2 s more than one spin-up
// keeps a drive that takes seconds over every exchange from holding the
// window for the sum of the exchanges' bounds. A drive that answers but runs
// past it is reported as too slow.
inline constexpr unsigned kReadBoundMs = 12'000;

struct TWin32DeviceOptions {
  // The wall-clock bound of one exchange.
  unsigned bound_ms = disk::kExchangeBoundMs;
  // The wall-clock bound of one read (Open to Close), all exchanges together.
  unsigned read_bound_ms = kReadBoundMs;
};

class Win32DeviceBackend : public disk::DeviceBackend {
 public:
  Win32DeviceBackend();
  explicit Win32DeviceBackend(TWin32DeviceCalls calls, TWin32DeviceOptions options = {});
  // Closes whatever is still open; a stuck worker is left to end on its own.
  ~Win32DeviceBackend() override;
  Win32DeviceBackend(const Win32DeviceBackend&) = delete;
  Win32DeviceBackend& operator=(const Win32DeviceBackend&) = delete;

  // CreateFileW(path, access, share, no security attributes, OPEN_EXISTING,
  // no flags, no template) for a drive path ("\\.\PhysicalDrive" N as
  // disk::DriveNumberOfPath reads it); any other path fails with
  // ERROR_INVALID_NAME without reaching the system. Refused with
  // ERROR_ACCESS_DENIED, the drive is opened again with access 0, which
  // Windows grants every user: that handle takes only the device descriptor
  // and the temperature queries, and refuses everything else with
  // ERROR_ACCESS_DENIED before the system sees it.
  disk::THandle Open(const std::u16string& path, std::uint32_t access,
                     std::uint32_t share) override;
  // Only what the read-only guard lets through, on a worker: CreateFileW with
  // the arguments of the open of `handle`, DeviceIoControl on that handle with
  // the caller's code and copies of its buffers, a byte count and no
  // overlapped operation, CloseHandle. Fails with ERROR_TIMEOUT when the
  // worker did not come back within the bound or the read's, or (sending
  // nothing) once the read's bound has passed; and with ERROR_BUSY, sending
  // nothing, while a stuck worker of the same drive is still out.
  bool Control(disk::THandle handle, std::uint32_t code, const void* in, std::uint32_t in_len,
               void* out, std::uint32_t out_len, std::uint32_t* returned) override;
  void Close(disk::THandle handle) override;
  // Windows has no other name for a drive than its path.
  std::string DeviceNode(const std::u16string& path) override;
  // Why the last open of `path` (or, when it was never opened, a read-only
  // open now) failed; or that a call to it did not come back within the
  // bound or its read ran past the read's bound, that its driver refused the SMART version query or
  // an NVMe query, or answered an NVMe query with a malformed descriptor.
  std::string Problem(const std::u16string& path) override;
  // The first of those reasons cut for the window's panel; a drive opened
  // without rights: how to get them (right-click > "Run as administrator").
  std::string ShortProblem(const std::u16string& path) override;

  int OpenHandles() const;
  // The workers given up at the bound that have not ended yet (those that
  // have are let go first).
  int StuckWorkers();

 private:
  struct OpenDrive {
    std::u16string path;
    DWORD access;
    DWORD share;
    std::chrono::steady_clock::time_point read_deadline;  // the read's bound
    bool no_rights = false;                               // opened with access 0 after a refusal
  };
  // What the exchanges with one drive met since its last good open.
  struct Outcome {
    DWORD open_error = 0;      // its last open failed with this
    DWORD version_error = 0;   // SMART_GET_VERSION failed with this
    DWORD identify_error = 0;  // the NVMe Identify query failed with this
    DWORD health_error = 0;    // the NVMe health log query failed with this
    bool malformed = false;    // an NVMe query came back with a malformed descriptor
    bool past_bound = false;   // a call was given up at the bound
    bool too_slow = false;     // the read ran out of its bound
    bool no_rights = false;    // opened only with access 0: refused the access asked for
  };

  void LetGoOfEndedWorkers();  // with mutex_ held

  TWin32DeviceCalls calls_;
  TWin32DeviceOptions options_;
  mutable std::mutex mutex_;
  std::map<disk::THandle, OpenDrive> open_;
  std::map<std::u16string, Outcome> outcomes_;
  disk::StuckCalls stuck_;                  // workers given up at the bound, by drive path
  std::map<std::int64_t, HANDLE> workers_;  // ticket -> the stuck worker's thread
  std::int64_t next_ticket_ = 1;
};

// "error N (the system's words for it)", in English where the system has
// them, else in its own language; "error N" alone when it has none.
std::string ErrorText(DWORD error);

// A short reason for a failed open of `path` with the system error `error`.
std::string OpenProblemText(const std::string& path, DWORD error);

}  // namespace platform::win32

#endif  // KELVANE_PLATFORM_WIN32_WIN32DEVICE_H_
