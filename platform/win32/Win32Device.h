// The Windows drive backend: a drive path ("\\.\PhysicalDrive" N) is opened
// as it stands with CreateFileW, every exchange is one DeviceIoControl with
// the caller's control code and buffers, and CloseHandle gives it back.
//
// The three system calls go through TWin32DeviceCalls, so that tests can play
// the system's part; the default constructor uses the real ones.
#ifndef KELVANE_PLATFORM_WIN32_WIN32DEVICE_H_
#define KELVANE_PLATFORM_WIN32_WIN32DEVICE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "disk/Device.h"
#include "platform/win32/Windows.h"

namespace platform::win32 {

// The system calls the backend makes, with the system's own signatures.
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

class Win32DeviceBackend : public disk::DeviceBackend {
 public:
  Win32DeviceBackend();
  explicit Win32DeviceBackend(TWin32DeviceCalls calls);
  ~Win32DeviceBackend() override;  // closes whatever is still open
  Win32DeviceBackend(const Win32DeviceBackend&) = delete;
  Win32DeviceBackend& operator=(const Win32DeviceBackend&) = delete;

  // CreateFileW(path, access, share, no security attributes, OPEN_EXISTING,
  // no flags, no template).
  disk::THandle Open(const std::u16string& path, std::uint32_t access,
                     std::uint32_t share) override;
  // DeviceIoControl with the caller's code and buffers, a byte count and no
  // overlapped operation; only what the read-only guard lets through.
  bool Control(disk::THandle handle, std::uint32_t code, const void* in, std::uint32_t in_len,
               void* out, std::uint32_t out_len, std::uint32_t* returned) override;
  void Close(disk::THandle handle) override;
  // Windows has no other name for a drive than its path.
  std::string DeviceNode(const std::u16string& path) override;
  // Why the last open of `path` (or, when it was never opened, a read-only
  // open now) failed, or why its driver refused the SMART version query.
  std::string Problem(const std::u16string& path) override;

  int OpenHandles() const;

 private:
  TWin32DeviceCalls calls_;
  mutable std::mutex mutex_;
  std::map<disk::THandle, std::u16string> open_;  // handle -> its path
  std::map<std::u16string, DWORD> open_errors_;   // path -> error of its last failed open
  std::map<std::u16string, DWORD> query_errors_;  // path -> error of a failed version query
};

// A short reason for a failed open of `path` with the system error `error`.
std::string OpenProblemText(const std::string& path, DWORD error);

}  // namespace platform::win32

#endif  // KELVANE_PLATFORM_WIN32_WIN32DEVICE_H_
