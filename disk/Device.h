// The operating system's device I/O, as the drive reader and the start-up probe
// need it: open a drive by its device path, exchange one control record, close.
//
// The core calls only the free functions below. They check every control
// exchange against the read-only guard and hand the rest to the installed
// backend (Linux SG_IO, Win32 DeviceIoControl, the simulated drives of the
// tests).
//
// Threads: the installed backend is one pointer of the process, set and
// restored (ScopedDeviceBackend) on the thread that starts the program or a
// test while no other thread uses the seam. The free functions and a
// backend's members are called from one thread at a time unless the backend
// says otherwise (the Win32 backend takes calls from several).
#ifndef KELVANE_DISK_DEVICE_H_
#define KELVANE_DISK_DEVICE_H_

#include <cstdint>
#include <memory>
#include <string>

namespace disk {

using THandle = std::intptr_t;
inline constexpr THandle kInvalidHandle = -1;

// Access and share modes, with the values of the Win32 flags of that name.
inline constexpr std::uint32_t kGenericRead = 0x80000000u;
inline constexpr std::uint32_t kGenericWrite = 0x40000000u;
inline constexpr std::uint32_t kFileShareRead = 0x00000001u;
inline constexpr std::uint32_t kFileShareWrite = 0x00000002u;

// What a backend provides. A backend never sees an exchange the guard refused.
class DeviceBackend {
 public:
  virtual ~DeviceBackend() = default;

  // Opens an existing device; kInvalidHandle when it cannot be opened. The
  // paths it takes are drive paths, "\\.\PhysicalDrive" N with N as
  // DriveNumberOfPath reads it; any other path is refused without reaching
  // the system (a backend that maps drive paths to its own devices refuses
  // them the same way). A disk that exists but cannot be opened with
  // `access` for lack of rights gets a handle that answers only what needs
  // no rights: the device descriptor and the temperature queries. Only a
  // number with no disk behind it fails.
  virtual THandle Open(const std::u16string& path, std::uint32_t access, std::uint32_t share) = 0;
  // One control exchange; true on success. `returned` may be null. After a
  // failure the content of `out` is unspecified (a driver may have written
  // part of an answer) and the caller reads nothing of it; DeviceControl
  // then sets `*returned` to 0 whatever the backend left there.
  virtual bool Control(THandle handle, std::uint32_t code, const void* in, std::uint32_t in_len,
                       void* out, std::uint32_t out_len, std::uint32_t* returned) = 0;
  virtual void Close(THandle handle) = 0;

  // What a device path stands for on this machine ("/dev/sda"), empty when
  // it names nothing. For reports only; the reader never asks.
  virtual std::string DeviceNode(const std::u16string& path) = 0;

  // Why the drive at `path` cannot be read, in words for a person with the
  // fix where there is one ("no permission to open /dev/sdb: ..."); empty
  // when nothing stands in the way that the backend can see. Asked only by
  // reports, after a read, never by the reader or the window. With drive
  // number 0 and no drive at all it says why none was found.
  virtual std::string Problem(const std::u16string& /*path*/) { return {}; }

  // The same reason cut to one short sentence for the window's description
  // panel (400 x 52 pixels): what is missing and how to get it. Asked by the
  // window after a read that gave no attribute rows, and with drive number 0
  // when no drive was listed; empty when nothing stands in the way.
  virtual std::string ShortProblem(const std::u16string& /*path*/) { return {}; }
};

// Installs the backend the free functions use (not owned) and returns the one
// it replaces. With none installed every open fails.
DeviceBackend* SetDeviceBackend(DeviceBackend* backend);
DeviceBackend* CurrentDeviceBackend();

// Installs a backend for its lifetime and puts back the one it replaced.
class ScopedDeviceBackend {
 public:
  explicit ScopedDeviceBackend(DeviceBackend* backend) : previous_(SetDeviceBackend(backend)) {}
  ~ScopedDeviceBackend() { SetDeviceBackend(previous_); }
  ScopedDeviceBackend(const ScopedDeviceBackend&) = delete;
  ScopedDeviceBackend& operator=(const ScopedDeviceBackend&) = delete;

 private:
  DeviceBackend* previous_;
};

// The machine's own drives on the system the program was built for: the
// Linux backend on Linux, the Win32 backend on Windows, elsewhere a backend
// that opens nothing and says so. Defined once in each backend library;
// the build links the one of its system.
std::unique_ptr<DeviceBackend> DefaultDeviceBackend();

THandle OpenDevice(const std::u16string& path, std::uint32_t access, std::uint32_t share);
bool DeviceControl(THandle handle, std::uint32_t code, const void* in, std::uint32_t in_len,
                   void* out, std::uint32_t out_len, std::uint32_t* returned);
void CloseDevice(THandle handle);
std::string DeviceNode(const std::u16string& path);
std::string DeviceProblem(const std::u16string& path);
std::string DeviceShortProblem(const std::u16string& path);

// The drive number N of "\\.\PhysicalDrive" followed by N in decimal, or -1
// when the path is anything else (other prefix, no digits, a sign, a leading
// zero, a number too large). For backends that map drive paths themselves.
int DriveNumberOfPath(const std::u16string& path);

// The read-only guard: true exactly for the exchanges this program may send.
// SMART_GET_VERSION with no input, and SMART_RCV_DRIVE_DATA carrying IDENTIFY
// DEVICE, IDENTIFY PACKET DEVICE, or SMART READ DATA / READ ATTRIBUTE
// THRESHOLDS with the SMART signature; IOCTL_STORAGE_QUERY_PROPERTY carrying
// the device descriptor query, the temperature query or one of the two NVMe
// reads (disk/nvme.h).
// Everything else (SMART ENABLE, any write, any other NVMe command or
// property, any other control code) is refused before it reaches a backend.
bool IsPermittedExchange(std::uint32_t code, const void* in, std::uint32_t in_len,
                         std::uint32_t out_len);

}  // namespace disk

#endif  // KELVANE_DISK_DEVICE_H_
