#include "platform/win32/Win32Device.h"

#include <utility>

#include "disk/smart.h"

namespace platform::win32 {

// The access and share modes the core passes are the system's own flags.
static_assert(disk::kGenericRead == GENERIC_READ && disk::kGenericWrite == GENERIC_WRITE);
static_assert(disk::kFileShareRead == FILE_SHARE_READ && disk::kFileShareWrite == FILE_SHARE_WRITE);
static_assert(sizeof(disk::THandle) == sizeof(HANDLE));
static_assert(sizeof(wchar_t) == sizeof(char16_t));

namespace {

disk::THandle FromSystem(HANDLE handle) {
  return reinterpret_cast<disk::THandle>(handle);
}
HANDLE ToSystem(disk::THandle handle) {
  return reinterpret_cast<HANDLE>(handle);
}

std::string Narrow(const std::u16string& text) {
  if (text.empty()) return {};
  const auto* wide = reinterpret_cast<LPCWSTR>(text.c_str());
  const int length = static_cast<int>(text.size());
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0)
    ::WideCharToMultiByte(CP_UTF8, 0, wide, length, result.data(), bytes, nullptr, nullptr);
  return result;
}

}  // namespace

TWin32DeviceCalls TWin32DeviceCalls::System() {
  TWin32DeviceCalls calls;
  calls.CreateFileW = ::CreateFileW;
  calls.DeviceIoControl = ::DeviceIoControl;
  calls.CloseHandle = ::CloseHandle;
  return calls;
}

std::string OpenProblemText(const std::string& path, DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
      return "access to " + path + " denied: run as administrator";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "no drive at " + path;
    case ERROR_SHARING_VIOLATION:
      return path + " is held by another program";
    default:
      return "cannot open " + path + ": error " + std::to_string(error);
  }
}

Win32DeviceBackend::Win32DeviceBackend() : Win32DeviceBackend(TWin32DeviceCalls::System()) {}

Win32DeviceBackend::Win32DeviceBackend(TWin32DeviceCalls calls) : calls_(std::move(calls)) {}

Win32DeviceBackend::~Win32DeviceBackend() {
  for (const auto& entry : open_) calls_.CloseHandle(ToSystem(entry.first));
}

disk::THandle Win32DeviceBackend::Open(const std::u16string& path, std::uint32_t access,
                                       std::uint32_t share) {
  const HANDLE handle = calls_.CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), access, share,
                                           nullptr, OPEN_EXISTING, 0, nullptr);
  const DWORD error = ::GetLastError();
  std::lock_guard<std::mutex> lock(mutex_);
  // A failed open answers INVALID_HANDLE_VALUE; no handle is ever null.
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
    open_errors_[path] = error;
    ::SetLastError(error);  // the caller may ask the system why
    return disk::kInvalidHandle;
  }
  open_errors_.erase(path);
  query_errors_.erase(path);
  open_[FromSystem(handle)] = path;
  return FromSystem(handle);
}

bool Win32DeviceBackend::Control(disk::THandle handle, std::uint32_t code, const void* in,
                                 std::uint32_t in_len, void* out, std::uint32_t out_len,
                                 std::uint32_t* returned) {
  if (returned != nullptr) *returned = 0;
  // The same read-only guard as the device seam's: a caller that reaches the
  // backend directly cannot send anything else either.
  if (out == nullptr || !disk::IsPermittedExchange(code, in, in_len, out_len)) return false;
  std::u16string path;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = open_.find(handle);
    if (it == open_.end()) return false;
    path = it->second;
  }
  DWORD count = 0;
  const BOOL ok = calls_.DeviceIoControl(ToSystem(handle), code, const_cast<void*>(in), in_len, out,
                                         out_len, &count, nullptr);
  const DWORD error = ::GetLastError();
  using namespace disk;  // the control codes are <winioctl.h>'s macros where it was included
  if (code == SMART_GET_VERSION) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ok)
      query_errors_.erase(path);
    else
      query_errors_[path] = error;
  }
  if (!ok) {
    ::SetLastError(error);
    return false;
  }
  if (returned != nullptr) *returned = count;
  return true;
}

void Win32DeviceBackend::Close(disk::THandle handle) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (open_.erase(handle) == 0) return;  // not ours, or closed already
  }
  calls_.CloseHandle(ToSystem(handle));
}

std::string Win32DeviceBackend::DeviceNode(const std::u16string& path) {
  return Narrow(path);
}

std::string Win32DeviceBackend::Problem(const std::u16string& path) {
  const std::string name = Narrow(path);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (const auto it = open_errors_.find(path); it != open_errors_.end())
      return OpenProblemText(name, it->second);
    if (const auto it = query_errors_.find(path); it != query_errors_.end()) {
      if (it->second == ERROR_NOT_SUPPORTED || it->second == ERROR_INVALID_FUNCTION)
        return "the driver of " + name + " does not take SMART commands";
      return "the driver of " + name + " refused the SMART version query: error " +
             std::to_string(it->second);
    }
  }
  // Never opened here: find out with the lightest open there is.
  const disk::THandle probe = Open(path, disk::kGenericRead, disk::kFileShareRead);
  if (probe == disk::kInvalidHandle) {
    std::lock_guard<std::mutex> lock(mutex_);
    return OpenProblemText(name, open_errors_[path]);
  }
  Close(probe);
  return {};
}

int Win32DeviceBackend::OpenHandles() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(open_.size());
}

}  // namespace platform::win32
