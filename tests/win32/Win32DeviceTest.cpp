// The Windows drive backend: the exact arguments of every system call, the
// reader's failure rows, the handle life cycle and the read-only guard, with
// the three system calls played by a fake; then the real calls.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "disk/DiskInfo.h"
#include "disk/smart.h"
#include "platform/win32/Win32Device.h"

using namespace disk;
using platform::win32::TWin32DeviceCalls;
using platform::win32::Win32DeviceBackend;

namespace {

enum class TKind { Create, Control, Close };

// One system call as the fake saw it.
struct TCall {
  TKind Kind = TKind::Create;
  std::u16string Path;
  DWORD Access = 0, Share = 0, Disposition = 0, Flags = 0;
  bool Security = false, Template = false;
  HANDLE Handle = nullptr;
  DWORD Code = 0, InLength = 0, OutLength = 0;
  bool In = false, Out = false, Count = false, Overlapped = false;
  std::uint8_t Command = 0, Feature = 0, DriveNumber = 0xFF, DriveHead = 0;
};

// Plays the system: hands out handles, answers the exchanges a drive answers,
// fails what it is told to fail with the error it is told, records all.
class FakeSystem {
 public:
  DWORD OpenError = 0;  // nonzero: every CreateFileW fails with it
  bool FailVersion = false, FailIdentify = false, FailSmartData = false, FailThresholds = false;
  DWORD ControlError = ERROR_NOT_SUPPORTED;

  std::vector<TCall> Calls;
  std::set<HANDLE> Live;
  int Opened = 0, Closed = 0, BadCloses = 0;

  TWin32DeviceCalls System() {
    TWin32DeviceCalls calls;
    calls.CreateFileW = [this](LPCWSTR path, DWORD access, DWORD share,
                               LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                               HANDLE templateFile) -> HANDLE {
      TCall c;
      c.Kind = TKind::Create;
      c.Path = reinterpret_cast<const char16_t*>(path);
      c.Access = access;
      c.Share = share;
      c.Security = security != nullptr;
      c.Disposition = disposition;
      c.Flags = flags;
      c.Template = templateFile != nullptr;
      Calls.push_back(c);
      if (OpenError != 0) {
        ::SetLastError(OpenError);
        return INVALID_HANDLE_VALUE;
      }
      HANDLE h = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(0x100 + 4 * next_++));
      Live.insert(h);
      ++Opened;
      return h;
    };
    calls.DeviceIoControl = [this](HANDLE h, DWORD code, LPVOID in, DWORD inLength, LPVOID out,
                                   DWORD outLength, LPDWORD count,
                                   LPOVERLAPPED overlapped) -> BOOL {
      TCall c;
      c.Kind = TKind::Control;
      c.Handle = h;
      c.Code = code;
      c.In = in != nullptr;
      c.InLength = inLength;
      c.Out = out != nullptr;
      c.OutLength = outLength;
      c.Count = count != nullptr;
      c.Overlapped = overlapped != nullptr;
      SENDCMDINPARAMS request{};
      if (in != nullptr && inLength >= SENDCMDINPARAMS_SENT) {
        std::memcpy(&request, in, SENDCMDINPARAMS_SENT);
        c.Command = request.irDriveRegs.bCommandReg;
        c.Feature = request.irDriveRegs.bFeaturesReg;
        c.DriveNumber = request.bDriveNumber;
        c.DriveHead = request.irDriveRegs.bDriveHeadReg;
      }
      Calls.push_back(c);
      if (Live.count(h) == 0 || out == nullptr || count == nullptr) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
      }
      return Answer(code, c.Command, c.Feature, out, count);
    };
    calls.CloseHandle = [this](HANDLE h) -> BOOL {
      TCall c;
      c.Kind = TKind::Close;
      c.Handle = h;
      Calls.push_back(c);
      if (Live.erase(h) == 0) {
        ++BadCloses;
        return FALSE;
      }
      ++Closed;
      return TRUE;
    };
    return calls;
  }

  // The drive's IDENTIFY page: geometry and the three texts, byte pairs
  // swapped as ATA stores them.
  static void PutText(std::uint8_t* page, int offset, int length, const std::string& text) {
    std::string padded = text;
    padded.resize(static_cast<std::size_t>(length), ' ');
    for (int i = 0; i < length; i += 2) {
      page[offset + i] = static_cast<std::uint8_t>(padded[static_cast<std::size_t>(i + 1)]);
      page[offset + i + 1] = static_cast<std::uint8_t>(padded[static_cast<std::size_t>(i)]);
    }
  }

 private:
  BOOL Fail() {
    ::SetLastError(ControlError);
    return FALSE;
  }
  BOOL Answer(DWORD code, std::uint8_t command, std::uint8_t feature, void* out, LPDWORD count) {
    if (code == SMART_GET_VERSION) {
      if (FailVersion) return Fail();
      GETVERSIONINPARAMS v{};
      v.bVersion = 1;
      v.bIDEDeviceMap = 0x01;
      v.fCapabilities = 7;
      std::memcpy(out, &v, sizeof v);
      *count = sizeof v;
      return TRUE;
    }
    SENDCMDOUTPARAMS answer{};
    answer.cBufferSize = SMART_PAGE_SIZE;
    std::uint8_t* page = answer.bBuffer;
    if (command == ID_CMD) {
      if (FailIdentify) return Fail();
      page[2] = 0xE8;  // word 1: 1000 cylinders
      page[3] = 0x03;
      page[6] = 16;     // word 3: heads
      page[12] = 63;    // word 6: sectors per track
      page[42] = 0x00;  // word 21: buffer size 0x0200
      page[43] = 0x02;
      PutText(page, 20, 20, "SN-0042");
      PutText(page, 46, 8, "FW1.0");
      PutText(page, 54, 40, "FAKE MODEL 2000");
    } else if (command == SMART_CMD && feature == READ_ATTRIBUTES) {
      if (FailSmartData) return Fail();
      page[2] = 0xC2;  // entry 0: temperature attribute
      page[5] = 100;
      page[7] = 40;
    } else if (command == SMART_CMD && feature == READ_THRESHOLDS) {
      if (FailThresholds) return Fail();
      page[2] = 0xC2;
      page[3] = 5;
    } else {
      return Fail();
    }
    std::memcpy(out, &answer, sizeof answer);
    *count = sizeof answer;
    return TRUE;
  }
  int next_ = 0;
};

// Installs a backend on the device seam for one test.
class Installed {
 public:
  explicit Installed(DeviceBackend* backend) : previous_(SetDeviceBackend(backend)) {}
  ~Installed() { SetDeviceBackend(previous_); }

 private:
  DeviceBackend* previous_;
};

bool PageIsZero(const SENDCMDOUTPARAMS& block) {
  for (std::uint8_t b : block.bBuffer)
    if (b != 0) return false;
  return true;
}

// What one expected call must be.
struct TExpected {
  TKind Kind;
  DWORD Code = 0;
  DWORD InLength = 0, OutLength = 0;
  std::uint8_t Command = 0, Feature = 0;
};
const TExpected kOpen{TKind::Create};
// The bus type query comes first; the fake answers it as an unknown code, so
// the reader goes on with the ATA reads.
const TExpected kDescriptor{TKind::Control, 0x002D1400, 12, 1024};
const TExpected kVersion{TKind::Control, 0x00074080, 0, 24};
const TExpected kIdentify{TKind::Control, 0x0007C088, 32, 528, 0xEC, 0};
const TExpected kSmartData{TKind::Control, 0x0007C088, 32, 528, 0xB0, 0xD0};
const TExpected kThresholds{TKind::Control, 0x0007C088, 32, 528, 0xB0, 0xD1};
const TExpected kClose{TKind::Close};

// Checks every recorded call against the expected sequence, with the exact
// arguments of each kind of call.
void ExpectCalls(const FakeSystem& fake, const std::vector<TExpected>& expected,
                 const std::u16string& path, DWORD access, DWORD share) {
  ASSERT_EQ(fake.Calls.size(), expected.size());
  HANDLE handle = nullptr;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("call " + std::to_string(i));
    const TCall& c = fake.Calls[i];
    const TExpected& e = expected[i];
    ASSERT_EQ(c.Kind, e.Kind);
    switch (c.Kind) {
      case TKind::Create:
        EXPECT_EQ(c.Path, path);
        EXPECT_EQ(c.Access, access);
        EXPECT_EQ(c.Share, share);
        EXPECT_FALSE(c.Security) << "no security attributes";
        EXPECT_EQ(c.Disposition, static_cast<DWORD>(OPEN_EXISTING));
        EXPECT_EQ(c.Flags, 0u) << "no flags or attributes";
        EXPECT_FALSE(c.Template) << "no template";
        handle = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(0x100));  // first handle
        break;
      case TKind::Control:
        EXPECT_EQ(c.Handle, handle) << "the handle the open gave";
        EXPECT_EQ(c.Code, e.Code);
        EXPECT_EQ(c.InLength, e.InLength);
        EXPECT_EQ(c.OutLength, e.OutLength);
        EXPECT_EQ(c.In, e.InLength != 0);
        EXPECT_TRUE(c.Out);
        EXPECT_TRUE(c.Count) << "a place for the byte count";
        EXPECT_FALSE(c.Overlapped) << "no overlapped operation";
        if (e.Code == 0x0007C088) {  // the ATA command registers
          EXPECT_EQ(c.Command, e.Command);
          EXPECT_EQ(c.Feature, e.Feature);
          EXPECT_EQ(c.DriveNumber, 0) << "drive number 0 whatever the drive";
          EXPECT_EQ(c.DriveHead, 0xA0);
        }
        break;
      case TKind::Close:
        EXPECT_EQ(c.Handle, handle);
        break;
    }
  }
}

// ReadDiskInfo on the backend, row by row: which calls fail, which calls go
// out, and what the record holds afterwards. Each row follows a full read
// of another drive, so a value that survives a later read shows.
TEST(Win32Device, ReaderRowsSendExactlyTheseCalls) {
  const struct {
    const char* name;
    DWORD openError;
    bool failVersion, failIdentify, failData, failThresholds;
    std::vector<TExpected> calls;
    bool smart, identity, data, thresholds;
  } rows[] = {
      {"every call answers",
       0,
       false,
       false,
       false,
       false,
       {kOpen, kDescriptor, kVersion, kIdentify, kSmartData, kThresholds, kClose},
       true,
       true,
       true,
       true},
      {"the drive cannot be opened",
       ERROR_ACCESS_DENIED,
       false,
       false,
       false,
       false,
       {kOpen},
       false,
       false,
       false,
       false},
      {"no drive there",
       ERROR_FILE_NOT_FOUND,
       false,
       false,
       false,
       false,
       {kOpen},
       false,
       false,
       false,
       false},
      {"the version query fails",
       0,
       true,
       false,
       false,
       false,
       {kOpen, kDescriptor, kVersion, kIdentify, kSmartData, kThresholds, kClose},
       false,
       true,
       true,
       true},
      {"the identify fails",
       0,
       false,
       true,
       false,
       false,
       {kOpen, kDescriptor, kVersion, kIdentify, kClose},
       true,
       false,
       false,
       false},
      {"both SMART reads fail",
       0,
       false,
       false,
       true,
       true,
       {kOpen, kDescriptor, kVersion, kIdentify, kSmartData, kThresholds, kClose},
       true,
       true,
       false,
       false},
      {"the thresholds fail",
       0,
       false,
       false,
       false,
       true,
       {kOpen, kDescriptor, kVersion, kIdentify, kSmartData, kThresholds, kClose},
       true,
       true,
       true,
       false},
      {"version and identify fail, as under Wine",
       0,
       true,
       true,
       false,
       false,
       {kOpen, kDescriptor, kVersion, kIdentify, kClose},
       false,
       false,
       false,
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    {
      FakeSystem good;
      Win32DeviceBackend backend(good.System());
      Installed installed(&backend);
      ReadDiskInfo(0);
      ASSERT_EQ(CurrentDisk.ModelNumber, "FAKE MODEL 2000");
    }
    FakeSystem fake;
    fake.OpenError = row.openError;
    fake.FailVersion = row.failVersion;
    fake.FailIdentify = row.failIdentify;
    fake.FailSmartData = row.failData;
    fake.FailThresholds = row.failThresholds;
    Win32DeviceBackend backend(fake.System());
    {
      Installed installed(&backend);
      ReadDiskInfo(2);
    }
    ExpectCalls(fake, row.calls, u"\\\\.\\PhysicalDrive2", GENERIC_READ | GENERIC_WRITE,
                FILE_SHARE_READ | FILE_SHARE_WRITE);

    EXPECT_EQ(CurrentDisk.SmartSupported, row.smart);
    EXPECT_EQ(CurrentDisk.ModelNumber, row.identity ? "FAKE MODEL 2000" : "");
    EXPECT_EQ(CurrentDisk.SerialNumber, row.identity ? "SN-0042" : "");
    EXPECT_EQ(CurrentDisk.FirmwareRev, row.identity ? "FW1.0" : "");
    EXPECT_EQ(CurrentDisk.Cylinders, row.identity ? 1000 : 0);
    EXPECT_EQ(CurrentDisk.Heads, row.identity ? 16 : 0);
    EXPECT_EQ(CurrentDisk.SectorsPerTrack, row.identity ? 63 : 0);
    EXPECT_EQ(CurrentDisk.BufferSize, row.identity ? 0x200 : 0);
    EXPECT_EQ(PageIsZero(CurrentDisk.IdentifyOut), !row.identity);
    EXPECT_EQ(PageIsZero(CurrentDisk.SmartDataOut), !row.data);
    EXPECT_EQ(PageIsZero(CurrentDisk.SmartThresholdsOut), !row.thresholds);
    EXPECT_EQ(CurrentDisk.Temperature, 0);

    // Every handle opened is closed once, and by the reader itself.
    EXPECT_EQ(fake.Closed, fake.Opened);
    EXPECT_EQ(fake.BadCloses, 0);
    EXPECT_TRUE(fake.Live.empty());
    EXPECT_EQ(backend.OpenHandles(), 0);
    EXPECT_EQ(DriveHandle, kInvalidHandle);
  }
}

// The start-up probe opens for reading only and shares reading only.
TEST(Win32Device, ProbeOpensReadOnlyWithTheExactArguments) {
  for (const std::u16string path : {u"\\\\.\\PhysicalDrive0", u"\\\\.\\PhysicalDrive17"}) {
    FakeSystem fake;
    Win32DeviceBackend backend(fake.System());
    Installed installed(&backend);
    const THandle h = OpenDevice(path, kGenericRead, kFileShareRead);
    ASSERT_NE(h, kInvalidHandle);
    EXPECT_EQ(backend.OpenHandles(), 1);
    CloseDevice(h);
    ExpectCalls(fake, {kOpen, kClose}, path, GENERIC_READ, FILE_SHARE_READ);
    EXPECT_EQ(fake.Closed, 1);
    EXPECT_EQ(backend.OpenHandles(), 0);
  }
}

// The device path goes to the system as it stands, whatever it is.
TEST(Win32Device, PathGoesToTheSystemAsItStands) {
  for (const std::u16string path : {u"\\\\.\\PhysicalDrive007", u"\\\\.\\C:", u"x"}) {
    FakeSystem fake;
    fake.OpenError = ERROR_FILE_NOT_FOUND;
    Win32DeviceBackend backend(fake.System());
    EXPECT_EQ(backend.Open(path, kGenericRead, 0), kInvalidHandle);
    ASSERT_EQ(fake.Calls.size(), 1u);
    EXPECT_EQ(fake.Calls[0].Path, path);
    EXPECT_EQ(fake.Calls[0].Share, 0u);
  }
}

// SMART ENABLE and any other command or control code stop at the guard:
// DeviceIoControl is never reached, through the seam or on the backend.
TEST(Win32Device, GuardRefusesWhatIsNotAReadBeforeTheSystemSeesIt) {
  SENDCMDINPARAMS enable{};
  BuildSmartReadRequest(enable, ENABLE_SMART, 0);
  SENDCMDINPARAMS write{};
  BuildIdentifyRequest(write, 0xCA, 0);  // WRITE DMA
  SENDCMDINPARAMS read{};
  BuildSmartReadRequest(read, READ_ATTRIBUTES, 0);
  const struct {
    const char* name;
    DWORD code;
    const SENDCMDINPARAMS* request;
  } refused[] = {
      {"SMART ENABLE", SMART_RCV_DRIVE_DATA, &enable},
      {"a write command", SMART_RCV_DRIVE_DATA, &write},
      {"SMART_SEND_DRIVE_COMMAND", 0x0007C084, &read},
      {"a disk format code", 0x0007C018, &read},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    FakeSystem fake;
    Win32DeviceBackend backend(fake.System());
    Installed installed(&backend);
    const THandle h = OpenDevice(u"\\\\.\\PhysicalDrive0", kGenericRead | kGenericWrite,
                                 kFileShareRead | kFileShareWrite);
    ASSERT_NE(h, kInvalidHandle);
    SENDCMDOUTPARAMS out{};
    std::uint32_t returned = 99;
    EXPECT_FALSE(
        DeviceControl(h, r.code, r.request, SENDCMDINPARAMS_SENT, &out, sizeof out, &returned));
    EXPECT_FALSE(
        backend.Control(h, r.code, r.request, SENDCMDINPARAMS_SENT, &out, sizeof out, &returned));
    EXPECT_EQ(returned, 0u);
    CloseDevice(h);
    for (const TCall& c : fake.Calls) EXPECT_NE(c.Kind, TKind::Control);
  }
  // And a permitted read through the same path does reach the system.
  FakeSystem fake;
  Win32DeviceBackend backend(fake.System());
  const THandle h = backend.Open(u"\\\\.\\PhysicalDrive0", kGenericRead, kFileShareRead);
  SENDCMDOUTPARAMS out{};
  std::uint32_t returned = 0;
  EXPECT_TRUE(backend.Control(h, SMART_RCV_DRIVE_DATA, &read, SENDCMDINPARAMS_SENT, &out,
                              sizeof out, &returned));
  EXPECT_EQ(returned, sizeof out);
  backend.Close(h);
  EXPECT_EQ(fake.Calls.size(), 3u);
}

// A handle the backend did not give, or gave and closed, is never passed on.
TEST(Win32Device, UnknownAndClosedHandlesAreNotPassedOn) {
  FakeSystem fake;
  Win32DeviceBackend backend(fake.System());
  const THandle h = backend.Open(u"\\\\.\\PhysicalDrive0", kGenericRead, kFileShareRead);
  backend.Close(h);
  backend.Close(h);
  backend.Close(12345);
  GETVERSIONINPARAMS v{};
  EXPECT_FALSE(backend.Control(h, SMART_GET_VERSION, nullptr, 0, &v, sizeof v, nullptr));
  EXPECT_EQ(fake.Closed, 1);
  EXPECT_EQ(fake.BadCloses, 0);
  EXPECT_EQ(fake.Calls.size(), 2u);  // the open and one close
}

TEST(Win32Device, HandlesStillOpenAreClosedWithTheBackend) {
  FakeSystem fake;
  {
    Win32DeviceBackend backend(fake.System());
    backend.Open(u"\\\\.\\PhysicalDrive0", kGenericRead, kFileShareRead);
    backend.Open(u"\\\\.\\PhysicalDrive1", kGenericRead, kFileShareRead);
    EXPECT_EQ(backend.OpenHandles(), 2);
  }
  EXPECT_EQ(fake.Opened, 2);
  EXPECT_EQ(fake.Closed, 2);
  EXPECT_TRUE(fake.Live.empty());
}

// Why a drive cannot be read, from the error of its open or its version
// query; a path never opened is tried once, read-only, and closed again.
TEST(Win32Device, ProblemNamesTheReason) {
  const struct {
    DWORD openError;
    bool failVersion;
    const char* text;
  } rows[] = {
      {ERROR_ACCESS_DENIED, false, "access to \\\\.\\PhysicalDrive1 denied: run as administrator"},
      {ERROR_FILE_NOT_FOUND, false, "no drive at \\\\.\\PhysicalDrive1"},
      {ERROR_PATH_NOT_FOUND, false, "no drive at \\\\.\\PhysicalDrive1"},
      {ERROR_SHARING_VIOLATION, false, "\\\\.\\PhysicalDrive1 is held by another program"},
      {ERROR_IO_DEVICE, false, "cannot open \\\\.\\PhysicalDrive1: error 1117"},
      {0, true, "the driver of \\\\.\\PhysicalDrive1 does not take SMART commands"},
      {0, false, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    FakeSystem fake;
    fake.OpenError = row.openError;
    fake.FailVersion = row.failVersion;
    Win32DeviceBackend backend(fake.System());
    {
      Installed installed(&backend);
      ReadDiskInfo(1);
    }
    EXPECT_EQ(backend.Problem(u"\\\\.\\PhysicalDrive1"), row.text);
  }
  FakeSystem fake;
  fake.OpenError = ERROR_FILE_NOT_FOUND;
  Win32DeviceBackend backend(fake.System());
  EXPECT_EQ(backend.Problem(u"\\\\.\\PhysicalDrive0"), "no drive at \\\\.\\PhysicalDrive0");
  ExpectCalls(fake, {kOpen}, u"\\\\.\\PhysicalDrive0", GENERIC_READ, FILE_SHARE_READ);
  fake.OpenError = 0;
  fake.Calls.clear();
  EXPECT_EQ(backend.Problem(u"\\\\.\\PhysicalDrive3"), "");
  ExpectCalls(fake, {kOpen, kClose}, u"\\\\.\\PhysicalDrive3", GENERIC_READ, FILE_SHARE_READ);
  EXPECT_EQ(backend.DeviceNode(u"\\\\.\\PhysicalDrive3"), "\\\\.\\PhysicalDrive3");
}

bool UnderWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The real calls. Wine opens PhysicalDrive0 but answers neither control
// code (error 50): the reader's "version query fails" and "identify fails"
// rows on a real system. PhysicalDrive1 does not exist there.
TEST(Win32DeviceOnTheSystem, WineOpensDriveZeroAndAnswersNoControlCode) {
  if (!UnderWine()) GTEST_SKIP() << "these are Wine's answers; Windows has real drives";
  Win32DeviceBackend backend;
  Installed installed(&backend);

  // The probe's open, then the reader's: SMART_RCV_DRIVE_DATA asks for read
  // and write access (the system refuses it on a read-only handle).
  const THandle probe = OpenDevice(u"\\\\.\\PhysicalDrive0", kGenericRead, kFileShareRead);
  ASSERT_NE(probe, kInvalidHandle);
  CloseDevice(probe);
  const THandle h = OpenDevice(u"\\\\.\\PhysicalDrive0", kGenericRead | kGenericWrite,
                               kFileShareRead | kFileShareWrite);
  ASSERT_NE(h, kInvalidHandle);
  GETVERSIONINPARAMS version{};
  std::uint32_t returned = 7;
  EXPECT_FALSE(
      DeviceControl(h, SMART_GET_VERSION, nullptr, 0, &version, sizeof version, &returned));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  SENDCMDINPARAMS identify{};
  BuildIdentifyRequest(identify, ID_CMD, 0);
  SENDCMDOUTPARAMS out{};
  EXPECT_FALSE(DeviceControl(h, SMART_RCV_DRIVE_DATA, &identify, SENDCMDINPARAMS_SENT, &out,
                             sizeof out, &returned));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(returned, 0u);
  EXPECT_TRUE(PageIsZero(out));
  CloseDevice(h);
  EXPECT_EQ(backend.OpenHandles(), 0);

  CurrentDisk.ModelNumber = "left over";
  CurrentDisk.Cylinders = 9;
  ReadDiskInfo(0);
  EXPECT_FALSE(CurrentDisk.SmartSupported);
  EXPECT_EQ(CurrentDisk.ModelNumber, "");
  EXPECT_EQ(CurrentDisk.SerialNumber, "");
  EXPECT_EQ(CurrentDisk.FirmwareRev, "");
  EXPECT_EQ(CurrentDisk.Cylinders, 0);
  EXPECT_TRUE(PageIsZero(CurrentDisk.IdentifyOut));
  EXPECT_TRUE(PageIsZero(CurrentDisk.SmartDataOut));
  EXPECT_TRUE(PageIsZero(CurrentDisk.SmartThresholdsOut));
  EXPECT_EQ(backend.OpenHandles(), 0);
  EXPECT_EQ(backend.Problem(u"\\\\.\\PhysicalDrive0"),
            "the driver of \\\\.\\PhysicalDrive0 does not take SMART commands");

  EXPECT_EQ(OpenDevice(u"\\\\.\\PhysicalDrive1", kGenericRead, kFileShareRead), kInvalidHandle);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(backend.Problem(u"\\\\.\\PhysicalDrive1"), "no drive at \\\\.\\PhysicalDrive1");
}

}  // namespace
