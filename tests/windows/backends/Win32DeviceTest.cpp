// The Windows drive backend: the exact arguments of every system call, the
// reader's failure rows, the NVMe storage queries byte by byte and their
// answers, the handle life cycle, the read-only guard and the bound on every
// call, with the three system calls played by a fake; then the real calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "disk/DiskInfo.h"
#include "disk/nvme.h"
#include "disk/smart.h"
#include "platform/win32/Win32Device.h"

using namespace disk;
using platform::win32::TWin32DeviceCalls;
using platform::win32::TWin32DeviceOptions;
using platform::win32::Win32DeviceBackend;

namespace {

enum class TKind { Create, Control, Close };

// One system call as the fake saw it.
struct TCall {
  TKind Kind = TKind::Create;
  std::u16string Path;
  DWORD Access = 0, Share = 0, Disposition = 0, Flags = 0;
  bool Security = false, Template = false;
  HANDLE Handle = nullptr;  // the handle given (Create) or passed (Control, Close)
  DWORD Code = 0, InLength = 0, OutLength = 0;
  bool In = false, Out = false, Count = false, Overlapped = false;
  std::uint8_t Command = 0, Feature = 0, DriveNumber = 0xFF, DriveHead = 0;
  std::vector<std::uint8_t> InBytes;
  bool SameBuffer = false;  // in and out are one buffer
};

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void PutLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Plays the system: hands out handles, answers the exchanges a drive answers,
// fails what it is told to fail with the error it is told, records all. The
// exchanges come from the backend's workers, so what it records is guarded.
class FakeSystem {
 public:
  DWORD OpenError = 0;  // nonzero: every CreateFileW fails with it
  // Every open that asks for any access fails with ERROR_ACCESS_DENIED; an
  // open with access 0 goes through, as Windows grants it to every user.
  bool DenyAccess = false;
  // The identity texts the device descriptor carries (none when all empty),
  // and what the temperature query answers in degrees Celsius (0: it fails).
  std::string ProductId, ProductRevision, SerialNumber;
  std::int16_t TemperatureCelsius = 0;
  bool FailVersion = false, FailIdentify = false, FailSmartData = false, FailThresholds = false;
  bool FailNvmeIdentify = false, FailNvmeHealth = false;
  DWORD ControlError = ERROR_NOT_SUPPORTED;
  std::uint32_t BusType = kBusTypeSata;  // what the device descriptor says
  bool FailDescriptor = false;
  std::uint32_t DescriptorVersion = 40;
  // Spoils a protocol-specific answer after it is written: (out, count); only
  // the answers to SpoilProperty's queries when that is not 0.
  std::function<void(std::uint8_t*, DWORD&)> Spoil;
  std::uint32_t SpoilProperty = 0;
  // Exchanges on handles opened with BlockPath first run Block (once each
  // while BlockTimes > 0), which may keep them as long as it likes.
  std::u16string BlockPath;
  int BlockTimes = 0;
  std::function<BOOL()> Block;

  std::vector<TCall> Calls;
  std::set<HANDLE> Live;
  int Opened = 0, Closed = 0, BadCloses = 0;

  TWin32DeviceCalls System() {
    TWin32DeviceCalls calls;
    calls.CreateFileW = [this](LPCWSTR path, DWORD access, DWORD share,
                               LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                               HANDLE templateFile) -> HANDLE {
      std::lock_guard<std::mutex> lock(mutex_);
      TCall c;
      c.Kind = TKind::Create;
      c.Path = reinterpret_cast<const char16_t*>(path);
      c.Access = access;
      c.Share = share;
      c.Security = security != nullptr;
      c.Disposition = disposition;
      c.Flags = flags;
      c.Template = templateFile != nullptr;
      if (OpenError != 0 || (DenyAccess && access != 0)) {
        Calls.push_back(c);
        ::SetLastError(OpenError != 0 ? OpenError : ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
      }
      HANDLE h = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(0x100 + 4 * next_++));
      c.Handle = h;
      Calls.push_back(c);
      Live.insert(h);
      path_of_[h] = c.Path;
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
      c.SameBuffer = in != nullptr && in == out;
      if (in != nullptr) {
        const auto* bytes = static_cast<const std::uint8_t*>(in);
        c.InBytes.assign(bytes, bytes + inLength);
      }
      SENDCMDINPARAMS request{};
      if (code == SMART_RCV_DRIVE_DATA && in != nullptr && inLength >= SENDCMDINPARAMS_SENT) {
        std::memcpy(&request, in, SENDCMDINPARAMS_SENT);
        c.Command = request.irDriveRegs.bCommandReg;
        c.Feature = request.irDriveRegs.bFeaturesReg;
        c.DriveNumber = request.bDriveNumber;
        c.DriveHead = request.irDriveRegs.bDriveHeadReg;
      }
      std::function<BOOL()> block;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        Calls.push_back(c);
        if (Live.count(h) == 0 || out == nullptr || count == nullptr) {
          ::SetLastError(ERROR_INVALID_HANDLE);
          return FALSE;
        }
        if (BlockTimes > 0 && path_of_[h] == BlockPath) {
          --BlockTimes;
          block = Block;
        }
      }
      if (block && !block()) return FALSE;  // the error is the block's
      std::lock_guard<std::mutex> lock(mutex_);
      if (code == IOCTL_STORAGE_QUERY_PROPERTY)
        return AnswerQuery(c.InBytes, static_cast<std::uint8_t*>(out), outLength, count);
      return Answer(code, c.Command, c.Feature, out, count);
    };
    calls.CloseHandle = [this](HANDLE h) -> BOOL {
      std::lock_guard<std::mutex> lock(mutex_);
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

  // Guarded looks for tests that run while a worker may still be out.
  int ClosedNow() {
    std::lock_guard<std::mutex> lock(mutex_);
    return Closed;
  }
  int CountNow(TKind kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const TCall& c : Calls) n += c.Kind == kind ? 1 : 0;
    return n;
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
  // The storage property query: the device descriptor, or one NVMe page
  // behind a protocol data descriptor in the same buffer.
  BOOL AnswerQuery(const std::vector<std::uint8_t>& in, std::uint8_t* out, DWORD outLength,
                   LPDWORD count) {
    const std::uint32_t property = Le32(in.data());
    if (property == kStorageDeviceProperty) {
      if (FailDescriptor || outLength < 40) return Fail();
      std::memset(out, 0, outLength);
      PutLe32(out, DescriptorVersion);  // sizeof(STORAGE_DEVICE_DESCRIPTOR)
      PutLe32(out + 28, BusType);
      // The texts behind the fixed part, each ended by a zero byte, at the
      // offsets of ProductId (16), ProductRevision (20) and SerialNumber (24).
      DWORD size = 40;
      const std::pair<int, const std::string*> texts[] = {
          {16, &ProductId}, {20, &ProductRevision}, {24, &SerialNumber}};
      for (const auto& [at, text] : texts) {
        if (text->empty() || size + text->size() + 1 > outLength) continue;
        PutLe32(out + at, size);
        std::memcpy(out + size, text->data(), text->size());
        size += static_cast<DWORD>(text->size()) + 1;
      }
      PutLe32(out + 4, size);  // Size
      *count = size;
      return TRUE;
    }
    if (property == kStorageDeviceTemperatureProperty) {
      // STORAGE_TEMPERATURE_DATA_DESCRIPTOR with one STORAGE_TEMPERATURE_INFO.
      if (TemperatureCelsius == 0 || outLength < 40) return Fail();
      std::memset(out, 0, outLength);
      PutLe32(out, 40);      // Version
      PutLe32(out + 4, 40);  // Size
      out[12] = 1;           // InfoCount
      out[24 + 2] = static_cast<std::uint8_t>(TemperatureCelsius & 0xFF);
      out[24 + 3] = static_cast<std::uint8_t>((TemperatureCelsius >> 8) & 0xFF);
      *count = 40;
      return TRUE;
    }
    const bool identify = property == kStorageAdapterProtocolSpecificProperty;
    if (identify ? FailNvmeIdentify : FailNvmeHealth) return Fail();
    // The answer is the descriptor's Version and Size, then the
    // protocol-specific data the query carried, then the page; the output
    // buffer may or may not be the query's own.
    if (in.size() < kNvmeQueryDataOffset || outLength < kNvmeQueryDataOffset) return Fail();
    std::memmove(out + 8, in.data() + 8, 40);
    std::memset(out + kNvmeQueryDataOffset, 0, outLength - kNvmeQueryDataOffset);
    PutLe32(out, 48);
    PutLe32(out + 4, 48);
    std::uint8_t* data = out + kNvmeQueryDataOffset;
    if (identify) {
      const std::string serial = "NV-0007             ", model = "FAKE NVME 3000";
      std::memcpy(data + NVME_ID_SERIAL_OFFSET, serial.data(), serial.size());
      std::memcpy(data + NVME_ID_MODEL_OFFSET, model.data(), model.size());
      data[NVME_ID_WCTEMP_OFFSET] = 0x57;  // 343 K
      data[NVME_ID_WCTEMP_OFFSET + 1] = 0x01;
    } else {
      data[NVME_LOG_COMPOSITE_TEMPERATURE] = 0x43;  // 323 K
      data[NVME_LOG_COMPOSITE_TEMPERATURE + 1] = 0x01;
      data[NVME_LOG_AVAILABLE_SPARE] = 100;
      PutLe32(data + NVME_LOG_POWER_ON_HOURS, 1234);
    }
    *count = outLength;
    if (Spoil && (SpoilProperty == 0 || SpoilProperty == property)) Spoil(out, *count);
    return TRUE;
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
  std::mutex mutex_;
  std::map<HANDLE, std::u16string> path_of_;
  int next_ = 0;
};

// Installs a backend on the device seam for one test.
// `text` with each "error N" as the backend words it: the number and the
// system's words for it (ErrorText, checked on its own below).
std::string Worded(const std::string& text) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t hit; (hit = text.find("error ", at)) != std::string::npos;) {
    std::size_t end = hit + 6;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    out += text.substr(at, hit - at);
    if (end == hit + 6) {
      out += "error ";
    } else {
      out += platform::win32::ErrorText(
          static_cast<DWORD>(std::stoul(text.substr(hit + 6, end - hit - 6))));
    }
    at = end;
  }
  return out + text.substr(at);
}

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
  // For a storage query: the 32-bit words it begins with; every byte after
  // them must be 0.
  std::vector<std::uint32_t> Words = {};
  bool NoAccess = false;  // a Create with access 0, whatever the caller asked
};
const TExpected kOpen{TKind::Create};
const TExpected kOpenWithoutRights{TKind::Create, 0, 0, 0, 0, 0, {}, true};
// The bus type query comes first: property StorageDeviceProperty, standard
// query, padding 0. The fake describes a SATA drive unless told otherwise,
// so the reader goes on with the ATA reads.
const TExpected kDescriptor{TKind::Control, 0x002D1400, 12, 1024, 0, 0, {0, 0, 0}};
// The temperature query: property StorageDeviceTemperatureProperty (52) in
// the same 12 bytes; sent only when the drive's own pages gave none.
const TExpected kTemperature{TKind::Control, 0x002D1400, 12, 1024, 0, 0, {52, 0, 0}};
// The two NVMe reads, one query each: property, query type, protocol NVMe,
// data type, request value, sub-value, data offset 40, data length, fixed
// return data, sub-values 2, 3 and 4 (Retain Asynchronous Event for the log).
const TExpected kNvmeIdentify{
    TKind::Control, 0x002D1400, 4144, 4144, 0, 0, {49, 0, 3, 1, 1, 0, 40, 4096, 0, 0, 0, 0}};
const TExpected kNvmeHealth{
    TKind::Control, 0x002D1400, 560, 560, 0, 0, {50, 0, 3, 2, 2, 0, 40, 512, 0, 0, 0, 1}};
const TExpected kVersion{TKind::Control, 0x00074080, 0, 24};
const TExpected kIdentify{TKind::Control, 0x0007C088, 32, 528, 0xEC, 0};
const TExpected kSmartData{TKind::Control, 0x0007C088, 32, 528, 0xB0, 0xD0};
const TExpected kThresholds{TKind::Control, 0x0007C088, 32, 528, 0xB0, 0xD1};
const TExpected kClose{TKind::Close};

// Checks every recorded call against the expected sequence, with the exact
// arguments of each kind of call. Each expected exchange is made by a worker
// on a handle of its own: CreateFileW with the arguments of the caller's open,
// DeviceIoControl on the handle that gave, CloseHandle of that handle; the
// caller's own handle is closed by the caller's close.
void ExpectCalls(const FakeSystem& fake, const std::vector<TExpected>& expected,
                 const std::u16string& path, DWORD access, DWORD share,
                 DWORD worker_access = 0xFFFFFFFFu) {
  if (worker_access == 0xFFFFFFFFu) worker_access = access;
  std::vector<TExpected> sequence;
  for (const TExpected& e : expected) {
    if (e.Kind == TKind::Control) {
      TExpected open = kOpen;
      open.NoAccess = worker_access == 0;
      sequence.push_back(open);
    }
    sequence.push_back(e);
    if (e.Kind == TKind::Control) sequence.push_back(kClose);
  }
  ASSERT_EQ(fake.Calls.size(), sequence.size());
  std::vector<HANDLE> handles;  // the handles opened and not closed yet, last on top
  for (std::size_t i = 0; i < sequence.size(); ++i) {
    SCOPED_TRACE("call " + std::to_string(i));
    const TCall& c = fake.Calls[i];
    const TExpected& e = sequence[i];
    ASSERT_EQ(c.Kind, e.Kind);
    switch (c.Kind) {
      case TKind::Create:
        EXPECT_EQ(c.Path, path);
        EXPECT_EQ(c.Access, e.NoAccess ? 0u : access);
        EXPECT_EQ(c.Share, share);
        EXPECT_FALSE(c.Security) << "no security attributes";
        EXPECT_EQ(c.Disposition, static_cast<DWORD>(OPEN_EXISTING));
        EXPECT_EQ(c.Flags, 0u) << "no flags or attributes";
        EXPECT_FALSE(c.Template) << "no template";
        if (c.Handle != nullptr) handles.push_back(c.Handle);
        break;
      case TKind::Control:
        ASSERT_FALSE(handles.empty());
        EXPECT_EQ(c.Handle, handles.back()) << "the handle the worker's own open gave";
        EXPECT_EQ(c.Code, e.Code);
        EXPECT_EQ(c.InLength, e.InLength);
        EXPECT_EQ(c.OutLength, e.OutLength);
        EXPECT_EQ(c.In, e.InLength != 0);
        EXPECT_TRUE(c.Out);
        EXPECT_TRUE(c.Count) << "a place for the byte count";
        EXPECT_FALSE(c.Overlapped) << "no overlapped operation";
        if (!e.Words.empty()) {
          EXPECT_GE(c.InBytes.size(), 4 * e.Words.size());
          for (std::size_t w = 0; w < e.Words.size() && 4 * w + 4 <= c.InBytes.size(); ++w)
            EXPECT_EQ(Le32(c.InBytes.data() + 4 * w), e.Words[w]) << "word " << w;
          for (std::size_t b = 4 * e.Words.size(); b < c.InBytes.size(); ++b)
            ASSERT_EQ(c.InBytes[b], 0) << "byte " << b;
        }
        if (e.Code == SMART_RCV_DRIVE_DATA) {  // the ATA command registers
          EXPECT_EQ(c.Command, e.Command);
          EXPECT_EQ(c.Feature, e.Feature);
          EXPECT_EQ(c.DriveNumber, 0) << "drive number 0 whatever the drive";
          EXPECT_EQ(c.DriveHead, 0xA0);
        }
        break;
      case TKind::Close:
        ASSERT_FALSE(handles.empty());
        EXPECT_EQ(c.Handle, handles.back());
        handles.pop_back();
        break;
    }
  }
  EXPECT_TRUE(handles.empty()) << "every handle closed";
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
      {"the drive cannot be opened, not even with access 0",
       ERROR_ACCESS_DENIED,
       false,
       false,
       false,
       false,
       {kOpen, kOpenWithoutRights},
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
       {kOpen, kDescriptor, kVersion, kIdentify, kTemperature, kClose},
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
       {kOpen, kDescriptor, kVersion, kIdentify, kSmartData, kThresholds, kTemperature, kClose},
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
       {kOpen, kDescriptor, kVersion, kIdentify, kTemperature, kClose},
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

// A user without rights: the open asking for access is refused, the drive is
// opened with access 0, and only the device descriptor and the temperature
// query go out on it, each on a worker's own access-0 handle; the reader
// shows the descriptor's texts and the temperature, and the panel says how
// to get the rest.
TEST(Win32Device, WithoutRightsOnlyTheTwoQueriesGoOutOnAnAccessZeroHandle) {
  for (const bool nvme : {false, true}) {
    SCOPED_TRACE(nvme ? "NVMe" : "ATA");
    FakeSystem fake;
    fake.DenyAccess = true;
    fake.BusType = nvme ? kBusTypeNvme : kBusTypeSata;
    fake.ProductId = "  SYS MODEL  ";
    fake.ProductRevision = "SYSFW";
    fake.SerialNumber = "SYS-SERIAL";
    fake.TemperatureCelsius = 47;
    Win32DeviceBackend backend(fake.System());
    Installed installed(&backend);

    // The probe lists it.
    const THandle probe = OpenDevice(u"\\\\.\\PhysicalDrive1", kGenericRead, kFileShareRead);
    ASSERT_NE(probe, kInvalidHandle);
    CloseDevice(probe);
    fake.Calls.clear();

    ReadDiskInfo(1);
    // The reader's own open asks for read and write and is refused; the one
    // that stands is access 0, and so are the workers' opens.
    // Version and IDENTIFY, or Identify Controller and the health log, are
    // refused before the system sees them.
    const std::vector<TExpected> calls = {kOpen, kOpenWithoutRights, kDescriptor, kTemperature,
                                          kClose};
    ExpectCalls(fake, calls, u"\\\\.\\PhysicalDrive1", GENERIC_READ | GENERIC_WRITE,
                FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
    EXPECT_EQ(CurrentDisk.ModelNumber, "SYS MODEL");
    EXPECT_EQ(CurrentDisk.SerialNumber, "SYS-SERIAL");
    EXPECT_EQ(CurrentDisk.FirmwareRev, "SYSFW");
    EXPECT_EQ(CurrentDisk.Temperature, 47);
    EXPECT_FALSE(CurrentDisk.SmartSupported);
    EXPECT_TRUE(CurrentDisk.IdentityFromSystem);
    EXPECT_EQ(backend.ShortProblem(u"\\\\.\\PhysicalDrive1"),
              "The SMART data needs administrator rights: right-click > \"Run as "
              "administrator\".");
    EXPECT_NE(backend.Problem(u"\\\\.\\PhysicalDrive1").find("denied: run as administrator"),
              std::string::npos);
    EXPECT_EQ(fake.Closed, fake.Opened);
    EXPECT_EQ(backend.OpenHandles(), 0);
  }

  // Every other permitted exchange on such a handle fails with
  // ERROR_ACCESS_DENIED before the system sees it.
  FakeSystem fake;
  fake.DenyAccess = true;
  Win32DeviceBackend backend(fake.System());
  Installed installed(&backend);
  const THandle h = OpenDevice(u"\\\\.\\PhysicalDrive0", kGenericRead | kGenericWrite, 0);
  ASSERT_NE(h, kInvalidHandle);
  const int controls = fake.CountNow(TKind::Control);
  GETVERSIONINPARAMS version{};
  std::uint32_t returned = 9;
  ::SetLastError(0);
  EXPECT_FALSE(
      DeviceControl(h, SMART_GET_VERSION, nullptr, 0, &version, sizeof version, &returned));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  for (const auto& [command, feature] : {std::pair<std::uint8_t, std::uint8_t>{ID_CMD, 0},
                                         {ATAPI_ID_CMD, 0},
                                         {SMART_CMD, READ_ATTRIBUTES},
                                         {SMART_CMD, READ_THRESHOLDS}}) {
    SENDCMDINPARAMS r;
    if (command == SMART_CMD)
      BuildSmartReadRequest(r, feature, 0);
    else
      BuildIdentifyRequest(r, command, 0);
    SENDCMDOUTPARAMS out{};
    ::SetLastError(0);
    EXPECT_FALSE(DeviceControl(h, SMART_RCV_DRIVE_DATA, &r, SENDCMDINPARAMS_SENT, &out, sizeof out,
                               &returned))
        << int(command);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << int(command);
  }
  for (std::uint32_t size : {kNvmeIdentifyQuerySize, kNvmeHealthQuerySize}) {
    std::vector<std::uint8_t> q(size, 0);
    if (size == kNvmeIdentifyQuerySize)
      BuildNvmeIdentifyQuery(q.data(), size);
    else
      BuildNvmeHealthQuery(q.data(), size);
    std::vector<std::uint8_t> out(size);
    EXPECT_FALSE(
        DeviceControl(h, IOCTL_STORAGE_QUERY_PROPERTY, q.data(), size, out.data(), size, &returned))
        << size;
  }
  EXPECT_EQ(fake.CountNow(TKind::Control), controls) << "a refused exchange reached the system";
  CloseDevice(h);
}

// ReadDiskInfo on a drive whose driver says NVMe, row by row: the descriptor
// query, then the Identify query and the health log query, each with its
// exact bytes; what the record holds; why the report says it is empty. A
// descriptor that fails or does not hold sends the reader down the ATA path.
TEST(Win32Device, NvmeReaderRowsSendExactlyTheseCalls) {
  using TSpoil = std::function<void(std::uint8_t*, DWORD&)>;
  const TSpoil version = [](std::uint8_t* o, DWORD&) { PutLe32(o, 0); };
  const TSpoil shortCount = [](std::uint8_t*, DWORD& n) { n -= 1; };
  const TSpoil offsetOut = [](std::uint8_t* o, DWORD& n) { PutLe32(o + 8 + 16, n); };
  const struct {
    const char* name;
    bool failDescriptor = false;
    std::uint32_t descriptorVersion = 40;
    bool failIdentify = false, failHealth = false;
    DWORD error = ERROR_NOT_SUPPORTED;
    TSpoil spoil = nullptr;
    std::uint32_t spoilProperty = 0;
    bool ata = false, identity = false, health = false;
    const char* problem = "";
  } rows[] = {
      {.name = "both pages answer", .identity = true, .health = true},
      {.name = "Identify fails",
       .failIdentify = true,
       .error = ERROR_IO_DEVICE,
       .health = true,
       .problem = "the driver of \\\\.\\PhysicalDrive3 refused the NVMe Identify query: error "
                  "1117"},
      {.name = "the health log fails",
       .failHealth = true,
       .error = ERROR_IO_DEVICE,
       .identity = true,
       .problem = "the driver of \\\\.\\PhysicalDrive3 refused the NVMe health log query: "
                  "error 1117"},
      {.name = "neither query is taken, as under Wine",
       .failIdentify = true,
       .failHealth = true,
       .problem = "the driver of \\\\.\\PhysicalDrive3 does not take NVMe queries: error 50"},
      {.name = "the Identify answer's Version is wrong",
       .spoil = version,
       .spoilProperty = kStorageAdapterProtocolSpecificProperty,
       .health = true,
       .problem = "the driver of \\\\.\\PhysicalDrive3 answered an NVMe query with a "
                  "malformed descriptor"},
      {.name = "the health answer's count is short",
       .spoil = shortCount,
       .spoilProperty = kStorageDeviceProtocolSpecificProperty,
       .identity = true,
       .problem = "the driver of \\\\.\\PhysicalDrive3 answered an NVMe query with a "
                  "malformed descriptor"},
      {.name = "both answers' data lie outside the buffer",
       .spoil = offsetOut,
       .problem = "the driver of \\\\.\\PhysicalDrive3 answered an NVMe query with a "
                  "malformed descriptor"},
      {.name = "the descriptor query fails", .failDescriptor = true, .ata = true},
      {.name = "the descriptor is too short a record", .descriptorVersion = 20, .ata = true},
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
    fake.BusType = kBusTypeNvme;
    fake.FailDescriptor = row.failDescriptor;
    fake.DescriptorVersion = row.descriptorVersion;
    fake.FailNvmeIdentify = row.failIdentify;
    fake.FailNvmeHealth = row.failHealth;
    fake.ControlError = row.error;
    fake.Spoil = row.spoil;
    fake.SpoilProperty = row.spoilProperty;
    Win32DeviceBackend backend(fake.System());
    Installed installed(&backend);
    ReadDiskInfo(3);
    const std::u16string path = u"\\\\.\\PhysicalDrive3";
    if (row.ata) {
      ExpectCalls(fake, {kOpen, kDescriptor, kVersion, kIdentify, kSmartData, kThresholds, kClose},
                  path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
      EXPECT_EQ(CurrentDisk.Protocol, TDriveProtocol::Ata);
      EXPECT_EQ(CurrentDisk.ModelNumber, "FAKE MODEL 2000");
      EXPECT_FALSE(CurrentDisk.NvmeIdentifyRead);
      EXPECT_FALSE(CurrentDisk.NvmeHealthRead);
      continue;
    }
    // Without the health log the driver is asked for the temperature.
    std::vector<TExpected> calls = {kOpen, kDescriptor, kNvmeIdentify, kNvmeHealth};
    if (!row.health) calls.push_back(kTemperature);
    calls.push_back(kClose);
    ExpectCalls(fake, calls, path, GENERIC_READ | GENERIC_WRITE,
                FILE_SHARE_READ | FILE_SHARE_WRITE);
    EXPECT_EQ(CurrentDisk.Protocol, TDriveProtocol::Nvme);
    EXPECT_EQ(CurrentDisk.NvmeIdentifyRead, row.identity);
    EXPECT_EQ(CurrentDisk.NvmeHealthRead, row.health);
    EXPECT_EQ(CurrentDisk.SmartSupported, row.health);
    EXPECT_EQ(CurrentDisk.ModelNumber, row.identity ? "FAKE NVME 3000" : "");
    EXPECT_EQ(CurrentDisk.SerialNumber, row.identity ? "NV-0007" : "");
    const auto& log = CurrentDisk.NvmeHealth;
    EXPECT_EQ(log[NVME_LOG_COMPOSITE_TEMPERATURE] | log[NVME_LOG_COMPOSITE_TEMPERATURE + 1] << 8,
              row.health ? 323 : 0);
    EXPECT_EQ(Le32(log.data() + NVME_LOG_POWER_ON_HOURS), row.health ? 1234u : 0u);
    EXPECT_TRUE(PageIsZero(CurrentDisk.IdentifyOut));
    EXPECT_TRUE(PageIsZero(CurrentDisk.SmartDataOut));
    EXPECT_EQ(DeviceProblem(path), Worded(row.problem));
    EXPECT_EQ(fake.Closed, fake.Opened);
    EXPECT_EQ(backend.OpenHandles(), 0);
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

// A drive path goes to the system as it stands; any other path (a volume, a
// file, another device, a drive number written otherwise) is refused with
// ERROR_INVALID_NAME before CreateFileW, through the seam and on the backend,
// and Problem says so without trying it either.
TEST(Win32Device, OnlyDrivePathsReachTheSystem) {
  const struct {
    std::u16string path;
    bool drive;
  } rows[] = {
      {u"\\\\.\\PhysicalDrive0", true},
      {u"\\\\.\\PhysicalDrive17", true},
      {u"\\\\.\\PhysicalDrive007", false},
      {u"\\\\.\\PhysicalDrive", false},
      {u"\\\\.\\PhysicalDrive-1", false},
      {u"\\\\.\\PhysicalDrive1x", false},
      {u"\\\\.\\physicaldrive1", false},
      {u"\\\\?\\PhysicalDrive1", false},
      {u"\\\\.\\C:", false},
      {u"C:\\Windows\\win.ini", false},
      {u"\\\\.\\PhysicalDrive1\\x", false},
      {u"x", false},
      {u"", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.path.begin(), row.path.end()));
    FakeSystem fake;
    fake.OpenError = ERROR_FILE_NOT_FOUND;
    Win32DeviceBackend backend(fake.System());
    ::SetLastError(0);
    EXPECT_EQ(backend.Open(row.path, kGenericRead, 0), kInvalidHandle);
    if (row.drive) {
      ASSERT_EQ(fake.Calls.size(), 1u);
      EXPECT_EQ(fake.Calls[0].Path, row.path);
      EXPECT_EQ(fake.Calls[0].Share, 0u);
      continue;
    }
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    fake.OpenError = 0;  // the system would open it: still nothing reaches it
    {
      Installed installed(&backend);
      EXPECT_EQ(OpenDevice(row.path, kGenericRead, kFileShareRead), kInvalidHandle);
    }
    EXPECT_EQ(backend.Open(row.path, kGenericRead | kGenericWrite, 0), kInvalidHandle);
    const std::string name(row.path.begin(), row.path.end());
    EXPECT_EQ(backend.Problem(row.path),
              name + " is not a drive path (\\\\.\\PhysicalDrive followed by its number)");
    EXPECT_TRUE(fake.Calls.empty());
    EXPECT_EQ(fake.Opened, 0);
    EXPECT_EQ(backend.OpenHandles(), 0);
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
  ExpectCalls(fake, {kOpen, kSmartData, kClose}, u"\\\\.\\PhysicalDrive0", GENERIC_READ,
              FILE_SHARE_READ);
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

// A system error reads as its number and the system's words for it, on one
// line and without the closing full stop; a number the system has no words
// for reads as the number alone.
TEST(Win32Device, ErrorTextGivesTheNumberAndTheSystemsWords) {
  for (const DWORD error :
       {static_cast<DWORD>(ERROR_IO_DEVICE), static_cast<DWORD>(ERROR_NOT_SUPPORTED),
        static_cast<DWORD>(ERROR_INVALID_FUNCTION)}) {
    const std::string text = platform::win32::ErrorText(error);
    SCOPED_TRACE(text);
    const std::string number = "error " + std::to_string(error) + " (";
    ASSERT_GT(text.size(), number.size() + 1);
    EXPECT_EQ(text.compare(0, number.size(), number), 0);
    EXPECT_EQ(text.back(), ')');
    EXPECT_NE(text[text.size() - 2], '.');
    EXPECT_NE(text[text.size() - 2], ' ');
    EXPECT_EQ(text.find_first_of("\r\n\t"), std::string::npos);
  }
  // Bit 29 marks an application's own error: the system has no words for it.
  EXPECT_EQ(platform::win32::ErrorText(0x2000ABCDu), "error 536914893");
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
    EXPECT_EQ(backend.Problem(u"\\\\.\\PhysicalDrive1"), Worded(row.text));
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

// ---- The storage property queries ----------------------------------------

// One storage property query as the reader sends it: one buffer, in and out
// for the NVMe pages; 12 bytes in and 1024 out for the device descriptor.
struct TQuery {
  std::vector<std::uint8_t> Buffer;
  std::uint32_t InLength = 0, OutLength = 0;
  std::vector<std::uint8_t> Answer;  // the descriptor query's own output
};
TQuery DescriptorQuery() {
  TQuery q;
  std::uint8_t in[kDevicePropertyQuerySize];
  BuildDevicePropertyQuery(in);
  q.Buffer.assign(in, in + sizeof in);
  q.InLength = kDevicePropertyQuerySize;
  q.OutLength = kDeviceDescriptorAnswerSize;
  q.Answer.assign(kDeviceDescriptorAnswerSize, 0xEE);
  return q;
}
TQuery TemperatureQuery() {
  TQuery q = DescriptorQuery();
  std::uint8_t in[kDevicePropertyQuerySize];
  BuildTemperatureQuery(in);
  q.Buffer.assign(in, in + sizeof in);
  return q;
}
TQuery IdentifyQuery() {
  TQuery q;
  q.Buffer.assign(kNvmeIdentifyQuerySize, 0xEE);
  BuildNvmeIdentifyQuery(q.Buffer.data(), kNvmeIdentifyQuerySize);
  q.InLength = q.OutLength = kNvmeIdentifyQuerySize;
  return q;
}
TQuery HealthQuery() {
  TQuery q;
  q.Buffer.assign(kNvmeHealthQuerySize, 0xEE);
  BuildNvmeHealthQuery(q.Buffer.data(), kNvmeHealthQuerySize);
  q.InLength = q.OutLength = kNvmeHealthQuerySize;
  return q;
}
// Sends it through the device seam; the answer lands in Buffer (NVMe) or Answer.
bool Send(THandle h, TQuery& q, std::uint32_t& returned) {
  void* out = q.Answer.empty() ? q.Buffer.data() : q.Answer.data();
  return DeviceControl(h, IOCTL_STORAGE_QUERY_PROPERTY, q.Buffer.data(), q.InLength, out,
                       q.OutLength, &returned);
}

// Each query reaches DeviceIoControl with exactly its bytes: the property,
// the query type, and for the NVMe pages the protocol, data type, request
// value, sub-values, data offset and length, and nothing after them; the
// answers come back whole and decode.
TEST(Win32Device, StorageQueriesGoOutByteForByteAndTheirAnswersDecode) {
  const struct {
    const char* name;
    TQuery (*make)();
    // The 32-bit words of the request: header, then the protocol-specific data.
    std::vector<std::uint32_t> words;
  } rows[] = {
      {"device descriptor", DescriptorQuery, {0, 0, 0}},
      {"Identify Controller",
       IdentifyQuery,
       {49, 0, 3 /* NVMe */, 1 /* Identify */, 1 /* CNS controller */, 0, 40, 4096, 0, 0, 0, 0}},
      {"SMART / Health Information log",
       HealthQuery,
       {50, 0, 3 /* NVMe */, 2 /* log page */, 2 /* health log */, 0, 40, 512, 0, 0, 0,
        1 /* Retain Asynchronous Event */}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FakeSystem fake;
    fake.BusType = kBusTypeNvme;
    Win32DeviceBackend backend(fake.System());
    Installed installed(&backend);
    const THandle h = OpenDevice(u"\\\\.\\PhysicalDrive4", kGenericRead | kGenericWrite,
                                 kFileShareRead | kFileShareWrite);
    TQuery q = row.make();
    std::uint32_t returned = 0;
    ASSERT_TRUE(Send(h, q, returned));
    CloseDevice(h);
    ASSERT_EQ(fake.Calls.size(), 5u);
    const TCall& c = fake.Calls[2];
    ASSERT_EQ(c.Kind, TKind::Control);
    EXPECT_EQ(c.Handle, fake.Calls[1].Handle);
    EXPECT_NE(c.Handle, fake.Calls[0].Handle);
    EXPECT_EQ(c.Code, 0x002D1400u);
    EXPECT_EQ(c.InLength, q.InLength);
    EXPECT_EQ(c.OutLength, q.OutLength);
    EXPECT_FALSE(c.Overlapped);
    ASSERT_EQ(c.InBytes.size(), q.InLength);
    for (std::size_t i = 0; i < row.words.size(); ++i)
      EXPECT_EQ(Le32(c.InBytes.data() + 4 * i), row.words[i]) << "word " << i;
    for (std::size_t i = 4 * row.words.size(); i < c.InBytes.size(); ++i)
      ASSERT_EQ(c.InBytes[i], 0) << "byte " << i;

    if (!q.Answer.empty()) {
      EXPECT_EQ(returned, 40u);
      EXPECT_EQ(DeviceDescriptorBusType(q.Answer.data(), returned), long{kBusTypeNvme});
      EXPECT_EQ(q.Answer[40], 0xEE) << "nothing past the count the driver gave";
      continue;
    }
    EXPECT_EQ(returned, q.OutLength);
    const bool identify = q.InLength == kNvmeIdentifyQuerySize;
    const std::uint8_t* data = ProtocolAnswerData(
        q.Buffer.data(), returned, identify ? kNvmeIdentifySize : kNvmeHealthLogSize);
    ASSERT_EQ(data, q.Buffer.data() + kNvmeQueryDataOffset);
    if (identify) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(data + NVME_ID_MODEL_OFFSET), 14),
                "FAKE NVME 3000");
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(data + NVME_ID_SERIAL_OFFSET), 7),
                "NV-0007");
      EXPECT_EQ(data[NVME_ID_WCTEMP_OFFSET] | data[NVME_ID_WCTEMP_OFFSET + 1] << 8, 343);
    } else {
      EXPECT_EQ(
          data[NVME_LOG_COMPOSITE_TEMPERATURE] | data[NVME_LOG_COMPOSITE_TEMPERATURE + 1] << 8,
          323);
      EXPECT_EQ(data[NVME_LOG_AVAILABLE_SPARE], 100);
      EXPECT_EQ(Le32(data + NVME_LOG_POWER_ON_HOURS), 1234u);
    }
    EXPECT_EQ(backend.Problem(u"\\\\.\\PhysicalDrive4"), "");
  }
}

// An answer whose descriptor does not hold is passed on as the driver gave it,
// and refused by the decoder before a byte of its data is read; Problem says
// the driver answered with a malformed descriptor.
TEST(Win32Device, MalformedProtocolAnswersAreRefused) {
  using TSpoil = std::function<void(std::uint8_t*, DWORD&)>;
  const struct {
    const char* name;
    TSpoil spoil;
  } rows[] = {
      {"Version 0", [](std::uint8_t* o, DWORD&) { PutLe32(o, 0); }},
      {"Version of another record", [](std::uint8_t* o, DWORD&) { PutLe32(o, 40); }},
      {"Size wrong", [](std::uint8_t* o, DWORD&) { PutLe32(o + 4, 4096 + 48); }},
      {"data offset past the buffer", [](std::uint8_t* o, DWORD& n) { PutLe32(o + 8 + 16, n); }},
      {"data offset inside the descriptor",
       [](std::uint8_t* o, DWORD&) { PutLe32(o + 8 + 16, 0); }},
      {"data offset so large it wraps",
       [](std::uint8_t* o, DWORD&) { PutLe32(o + 8 + 16, 0xFFFFFFF8u); }},
      {"data length past the buffer",
       [](std::uint8_t* o, DWORD& n) { PutLe32(o + 8 + 20, n - 40); }},
      {"data length short of the page", [](std::uint8_t* o, DWORD&) { PutLe32(o + 8 + 20, 256); }},
      {"count short of the data", [](std::uint8_t*, DWORD& n) { n -= 1; }},
      {"count short of the descriptor", [](std::uint8_t*, DWORD& n) { n = 47; }},
      {"count of nothing", [](std::uint8_t*, DWORD& n) { n = 0; }},
  };
  for (const bool identify : {true, false}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (identify ? ", Identify" : ", health log"));
      FakeSystem fake;
      fake.Spoil = row.spoil;
      Win32DeviceBackend backend(fake.System());
      Installed installed(&backend);
      const THandle h = OpenDevice(u"\\\\.\\PhysicalDrive0", kGenericRead | kGenericWrite,
                                   kFileShareRead | kFileShareWrite);
      TQuery q = identify ? IdentifyQuery() : HealthQuery();
      std::uint32_t returned = 0;
      ASSERT_TRUE(Send(h, q, returned));
      CloseDevice(h);
      EXPECT_EQ(ProtocolAnswerData(q.Buffer.data(), returned,
                                   identify ? kNvmeIdentifySize : kNvmeHealthLogSize),
                nullptr);
      EXPECT_EQ(backend.Problem(u"\\\\.\\PhysicalDrive0"),
                "the driver of \\\\.\\PhysicalDrive0 answered an NVMe query with a malformed "
                "descriptor");
    }
  }
}

// Every other storage, SCSI or ATA control code, property, query type,
// protocol, data type, request value, sub-value or length stops at the guard:
// through the device seam and straight on the backend, no worker opens the
// drive and DeviceIoControl is never called.
TEST(Win32Device, GuardRefusesEveryOtherStorageRequestBeforeTheSystemSeesIt) {
  using TEdit = std::function<void(std::vector<std::uint8_t>&)>;
  const auto word = [](std::size_t index, std::uint32_t value) -> TEdit {
    return [=](std::vector<std::uint8_t>& b) { PutLe32(b.data() + 4 * index, value); };
  };
  const TEdit none = [](std::vector<std::uint8_t>&) {};
  const struct {
    const char* name;
    TQuery (*make)();
    DWORD code;
    TEdit edit;
    std::int64_t in_delta = 0, out_delta = 0;
  } refused[] = {
      {"IOCTL_STORAGE_PROTOCOL_COMMAND", IdentifyQuery, 0x002DD3C0, none},
      {"IOCTL_STORAGE_SET_PROPERTY", HealthQuery, 0x002D93FC, none},
      {"IOCTL_SCSI_PASS_THROUGH", IdentifyQuery, 0x0004D004, none},
      {"IOCTL_SCSI_PASS_THROUGH_DIRECT", IdentifyQuery, 0x0004D014, none},
      {"IOCTL_ATA_PASS_THROUGH", IdentifyQuery, 0x0004D02C, none},
      {"IOCTL_ATA_PASS_THROUGH_DIRECT", IdentifyQuery, 0x0004D030, none},
      {"SMART_SEND_DRIVE_COMMAND", IdentifyQuery, 0x0007C084, none},
      // The drive temperature (52) is read; the adapter's (53) and the
      // management status (54, whose neighbours set thresholds) are not.
      {"the adapter temperature property", DescriptorQuery, 0x002D1400, word(0, 53)},
      {"the management status property", DescriptorQuery, 0x002D1400, word(0, 54)},
      {"the adapter property", DescriptorQuery, 0x002D1400, word(0, 1)},
      {"a descriptor query asking whether it exists", DescriptorQuery, 0x002D1400, word(1, 1)},
      {"a descriptor query with padding set", DescriptorQuery, 0x002D1400, word(2, 1)},
      {"a descriptor query too long", DescriptorQuery, 0x002D1400, none, 4, 0},
      {"Identify as a device property", IdentifyQuery, 0x002D1400, word(0, 50)},
      {"Identify as the health log's property", HealthQuery, 0x002D1400, word(0, 49)},
      {"the NVMe feature data type", IdentifyQuery, 0x002D1400, word(3, 3)},
      {"the ATA protocol", IdentifyQuery, 0x002D1400, word(2, 2)},
      {"Identify Namespace (CNS 0)", IdentifyQuery, 0x002D1400, word(4, 0)},
      {"Identify the namespace list (CNS 2)", IdentifyQuery, 0x002D1400, word(4, 2)},
      {"Identify with a sub-value", IdentifyQuery, 0x002D1400, word(5, 1)},
      {"Identify with sub-value 4", IdentifyQuery, 0x002D1400, word(11, 1)},
      {"Identify with fixed return data", IdentifyQuery, 0x002D1400, word(8, 1)},
      {"Identify, data offset 0", IdentifyQuery, 0x002D1400, word(6, 0)},
      {"Identify, length 512", IdentifyQuery, 0x002D1400, word(7, 512)},
      {"Identify, output too large", IdentifyQuery, 0x002D1400, none, 0, 16},
      {"Identify, input short", IdentifyQuery, 0x002D1400, none, -16, 0},
      {"the error log (page 1)", HealthQuery, 0x002D1400, word(4, 1)},
      {"the firmware slot log (page 3)", HealthQuery, 0x002D1400, word(4, 3)},
      {"the health log without Retain Asynchronous Event", HealthQuery, 0x002D1400, word(11, 0)},
      {"the health log with sub-value 2", HealthQuery, 0x002D1400, word(9, 1)},
      {"the health log, length 4096", HealthQuery, 0x002D1400, word(7, 4096)},
      {"the health log through the adapter property", HealthQuery, 0x002D1400, word(0, 49)},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    TQuery q = r.make();
    const std::uint32_t in_len = static_cast<std::uint32_t>(q.InLength + r.in_delta);
    const std::uint32_t out_len = static_cast<std::uint32_t>(q.OutLength + r.out_delta);
    q.Buffer.resize(std::max<std::size_t>(q.Buffer.size(), in_len + 64u), 0);
    q.Answer.resize(std::max<std::size_t>(q.Answer.size(), out_len + 64u), 0);
    r.edit(q.Buffer);
    for (const bool seam : {true, false}) {
      SCOPED_TRACE(seam ? "through the device seam" : "straight to the backend");
      FakeSystem fake;
      Win32DeviceBackend backend(fake.System());
      Installed installed(&backend);
      const THandle h = OpenDevice(u"\\\\.\\PhysicalDrive0", kGenericRead | kGenericWrite,
                                   kFileShareRead | kFileShareWrite);
      ASSERT_NE(h, kInvalidHandle);
      std::uint32_t returned = 99;
      void* out = r.make == DescriptorQuery ? q.Answer.data() : q.Buffer.data();
      const bool sent =
          seam ? DeviceControl(h, r.code, q.Buffer.data(), in_len, out, out_len, &returned)
               : backend.Control(h, r.code, q.Buffer.data(), in_len, out, out_len, &returned);
      EXPECT_FALSE(sent);
      EXPECT_EQ(returned, 0u);
      CloseDevice(h);
      EXPECT_EQ(fake.Calls.size(), 2u) << "the caller's open and close, nothing else";
      EXPECT_EQ(fake.CountNow(TKind::Control), 0);
    }
  }
  // The unedited queries, through the same path, do reach the system.
  for (TQuery (*make)() : {DescriptorQuery, TemperatureQuery, IdentifyQuery, HealthQuery}) {
    FakeSystem fake;
    fake.TemperatureCelsius = 40;
    Win32DeviceBackend backend(fake.System());
    const THandle h = backend.Open(u"\\\\.\\PhysicalDrive0", kGenericRead, kFileShareRead);
    TQuery q = make();
    std::uint32_t returned = 0;
    void* out =
        make == DescriptorQuery || make == TemperatureQuery ? q.Answer.data() : q.Buffer.data();
    EXPECT_TRUE(backend.Control(h, IOCTL_STORAGE_QUERY_PROPERTY, q.Buffer.data(), q.InLength, out,
                                q.OutLength, &returned));
    backend.Close(h);
    EXPECT_EQ(fake.CountNow(TKind::Control), 1);
  }
}

// Why an NVMe drive gave nothing: its driver did not take the queries (as
// Wine's does not, error 50) or refused one with another error.
TEST(Win32Device, ProblemNamesRefusedNvmeQueries) {
  const struct {
    bool failIdentify, failHealth;
    DWORD error;
    const char* text;
  } rows[] = {
      {true, false, ERROR_NOT_SUPPORTED,
       "the driver of \\\\.\\PhysicalDrive2 does not take NVMe queries: error 50"},
      {false, true, ERROR_INVALID_FUNCTION,
       "the driver of \\\\.\\PhysicalDrive2 does not take NVMe queries: error 1"},
      {true, true, ERROR_IO_DEVICE,
       "the driver of \\\\.\\PhysicalDrive2 refused the NVMe Identify query: error 1117"},
      {false, true, ERROR_IO_DEVICE,
       "the driver of \\\\.\\PhysicalDrive2 refused the NVMe health log query: error 1117"},
      {false, false, ERROR_IO_DEVICE, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    FakeSystem fake;
    fake.FailNvmeIdentify = row.failIdentify;
    fake.FailNvmeHealth = row.failHealth;
    fake.ControlError = row.error;
    Win32DeviceBackend backend(fake.System());
    Installed installed(&backend);
    const THandle h = OpenDevice(u"\\\\.\\PhysicalDrive2", kGenericRead | kGenericWrite,
                                 kFileShareRead | kFileShareWrite);
    TQuery identify = IdentifyQuery(), health = HealthQuery();
    std::uint32_t returned = 0;
    EXPECT_EQ(Send(h, identify, returned), !row.failIdentify);
    EXPECT_EQ(Send(h, health, returned), !row.failHealth);
    CloseDevice(h);
    EXPECT_EQ(DeviceProblem(u"\\\\.\\PhysicalDrive2"), Worded(row.text));
  }
}

// ---- The bound on every call ----------------------------------------------

using Clock = std::chrono::steady_clock;
long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A manual-reset event that is set when it goes, so that no worker of a
// failing test stays blocked on it.
class Event {
 public:
  Event() : h_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Event() {
    ::SetEvent(h_);
    ::CloseHandle(h_);
  }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  HANDLE get() const { return h_; }
  void Set() { ::SetEvent(h_); }

 private:
  HANDLE h_;
};

// Blocks the fake's exchanges on drive 0 until `release` is set: a wait that
// no cancellation ends, as a request a driver never completes.
void BlockUntil(FakeSystem& fake, HANDLE release, int times = 1) {
  fake.BlockPath = u"\\\\.\\PhysicalDrive0";
  fake.BlockTimes = times;
  fake.Block = [release]() -> BOOL {
    ::WaitForSingleObject(release, INFINITE);
    return TRUE;
  };
}

// Waits, up to 10 s, until the backend has let go of its stuck workers and the
// fake has seen `closes` closes (the workers' own among them).
void WaitForWorkers(Win32DeviceBackend& backend, FakeSystem& fake, int closes) {
  for (int i = 0; i < 1000 && (backend.StuckWorkers() != 0 || fake.ClosedNow() < closes); ++i)
    ::Sleep(10);
}

constexpr unsigned kShortBoundMs = 300;

// A call that never completes fails at the bound with ERROR_TIMEOUT; while
// its worker is out, the drive's next exchanges fail at once with ERROR_BUSY
// without reaching the system, other drives are still read, Problem names
// the drive; once the worker has ended, the drive is asked again.
TEST(Win32Device, CallPastTheBoundFailsAndItsDriveFailsAtOnceUntilItEnds) {
  Event release;
  FakeSystem fake;
  BlockUntil(fake, release.get());
  // Without a bound the call would wait for this to let it go, and succeed.
  std::thread watchdog([&] {
    ::WaitForSingleObject(release.get(), 5000);
    release.Set();
  });
  Win32DeviceBackend backend(fake.System(), TWin32DeviceOptions{kShortBoundMs});
  Installed installed(&backend);
  const THandle h = OpenDevice(u"\\\\.\\PhysicalDrive0", kGenericRead | kGenericWrite,
                               kFileShareRead | kFileShareWrite);
  GETVERSIONINPARAMS v{};
  std::uint32_t returned = 7;
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(DeviceControl(h, SMART_GET_VERSION, nullptr, 0, &v, sizeof v, &returned));
  const long long took = MsSince(start);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_GE(took, kShortBoundMs - 20);
  EXPECT_LT(took, kShortBoundMs + 1000);
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(backend.StuckWorkers(), 1);
  EXPECT_EQ(fake.CountNow(TKind::Control), 1);

  // The next exchanges on the drive, on this handle or a new one, go nowhere.
  SENDCMDINPARAMS identify{};
  BuildIdentifyRequest(identify, ID_CMD, 0);
  SENDCMDOUTPARAMS out{};
  EXPECT_FALSE(DeviceControl(h, SMART_RCV_DRIVE_DATA, &identify, SENDCMDINPARAMS_SENT, &out,
                             sizeof out, &returned));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_BUSY));
  CloseDevice(h);
  const THandle again = OpenDevice(u"\\\\.\\PhysicalDrive0", kGenericRead, kFileShareRead);
  ASSERT_NE(again, kInvalidHandle);
  EXPECT_FALSE(DeviceControl(again, SMART_GET_VERSION, nullptr, 0, &v, sizeof v, &returned));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_BUSY));
  EXPECT_EQ(fake.CountNow(TKind::Control), 1) << "nothing more reached the stuck drive";
  EXPECT_EQ(DeviceProblem(u"\\\\.\\PhysicalDrive0"),
            "\\\\.\\PhysicalDrive0 did not answer within 300 ms (its request is still with the "
            "driver); Kelvane asks it again once the driver has let go of that request");

  // Another drive is read as usual.
  const THandle other = OpenDevice(u"\\\\.\\PhysicalDrive1", kGenericRead, kFileShareRead);
  EXPECT_TRUE(DeviceControl(other, SMART_GET_VERSION, nullptr, 0, &v, sizeof v, &returned));
  CloseDevice(other);
  EXPECT_EQ(fake.CountNow(TKind::Control), 2);

  // The driver lets go: the worker closes its own handle and ends, and the
  // drive is asked again.
  release.Set();
  watchdog.join();
  WaitForWorkers(backend, fake, fake.ClosedNow() + 1);
  EXPECT_EQ(backend.StuckWorkers(), 0);
  EXPECT_TRUE(DeviceControl(again, SMART_GET_VERSION, nullptr, 0, &v, sizeof v, &returned));
  EXPECT_EQ(returned, sizeof v);
  EXPECT_EQ(fake.CountNow(TKind::Control), 3);
  CloseDevice(again);
  EXPECT_EQ(fake.ClosedNow(), fake.Opened);
  EXPECT_EQ(fake.BadCloses, 0);
}

// A request the cancellation does end (a synchronous wait in the kernel for
// a pipe client that never comes) fails at the bound with the driver's
// error; nothing is left stuck and the next exchange reaches the system.
TEST(Win32Device, CallPastTheBoundIsCancelledAndTheDriveAskedAgain) {
  const std::wstring name =
      L"\\\\.\\pipe\\kelvane-device-test-" + std::to_wstring(::GetCurrentProcessId());
  const HANDLE pipe = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 0, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  std::atomic<DWORD> blockError{0};
  FakeSystem fake;
  fake.BlockPath = u"\\\\.\\PhysicalDrive0";
  fake.BlockTimes = 1;
  fake.Block = [pipe, &blockError]() -> BOOL {
    if (::ConnectNamedPipe(pipe, nullptr)) return TRUE;
    blockError = ::GetLastError();
    return FALSE;
  };
  // Without a bound the call would wait for this client, and succeed.
  const HANDLE connected = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread watchdog([&] {
    if (::WaitForSingleObject(connected, 5000) != WAIT_TIMEOUT) return;
    const HANDLE client = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
    if (client != INVALID_HANDLE_VALUE) ::CloseHandle(client);
  });
  Win32DeviceBackend backend(fake.System(), TWin32DeviceOptions{kShortBoundMs});
  const THandle h = backend.Open(u"\\\\.\\PhysicalDrive0", kGenericRead, kFileShareRead);
  GETVERSIONINPARAMS v{};
  std::uint32_t returned = 7;
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(backend.Control(h, SMART_GET_VERSION, nullptr, 0, &v, sizeof v, &returned));
  const DWORD error = ::GetLastError();
  const long long took = MsSince(start);
  ::SetEvent(connected);
  watchdog.join();
  ::CloseHandle(connected);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(blockError.load(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_GE(took, kShortBoundMs - 20);
  EXPECT_LT(took, kShortBoundMs + 1000);
  EXPECT_EQ(backend.StuckWorkers(), 0);
  EXPECT_EQ(backend.Problem(u"\\\\.\\PhysicalDrive0"),
            "\\\\.\\PhysicalDrive0 did not answer within 300 ms");
  EXPECT_TRUE(backend.Control(h, SMART_GET_VERSION, nullptr, 0, &v, sizeof v, &returned));
  EXPECT_EQ(fake.CountNow(TKind::Control), 2);
  backend.Close(h);
  EXPECT_EQ(fake.Closed, fake.Opened);
  ::CloseHandle(pipe);
}

// The reader on a drive that never answers: the read ends after one bound
// (the first exchange waits it out, the rest fail at once), the record is
// empty, and the window on this thread answers again as soon as the read is
// over. Without the bound the read would hold the window until the watchdog
// below lets the call go, and the probe would see no answer in time.
TEST(Win32Device, WindowAnswersAgainAfterAReadOfAStuckDrive) {
  Event release;
  FakeSystem fake;
  BlockUntil(fake, release.get(), 1000);
  Win32DeviceBackend backend(fake.System(), TWin32DeviceOptions{kShortBoundMs});
  Installed installed(&backend);
  const HWND window = ::CreateWindowExW(0, L"STATIC", L"probe", 0, 0, 0, 10, 10, HWND_MESSAGE,
                                        nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);

  // The probe asks the window every 100 ms. The read may hold it for one bound
  // and the wait after the cancellation; after twice as long as it may wait,
  // the probe lets the stuck call go (so that a read without a bound ends, late).
  constexpr long long kAnswerWithinMs = 2 * kShortBoundMs + platform::win32::kCancelWaitMs + 1000;
  constexpr long long kReleaseAfterMs = 2 * kAnswerWithinMs;
  std::atomic<long long> answeredAt{-1};
  const Clock::time_point start = Clock::now();
  std::thread probe([&] {
    while (answeredAt < 0 && MsSince(start) < 10'000) {
      DWORD_PTR result = 0;
      if (::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 100, &result) != 0)
        answeredAt = MsSince(start);
      if (MsSince(start) > kReleaseAfterMs) release.Set();
    }
  });
  CurrentDisk.ModelNumber = "left over";
  ReadDiskInfo(0);
  const long long first = MsSince(start);
  ReadDiskInfo(0);
  const long long second = MsSince(start) - first;
  while (answeredAt < 0 && MsSince(start) < 10'000) {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  probe.join();
  EXPECT_GE(answeredAt.load(), 0) << "the window never answered";
  EXPECT_LT(answeredAt.load(), kAnswerWithinMs) << "the window answered only after the watchdog";
  EXPECT_LT(first, kShortBoundMs + 1000);
  EXPECT_LT(second, kShortBoundMs) << "the second read waited for the stuck drive again";
  EXPECT_EQ(CurrentDisk.ModelNumber, "");
  EXPECT_FALSE(CurrentDisk.SmartSupported);
  EXPECT_EQ(fake.CountNow(TKind::Control), 1) << "one call reached the drive, in the first read";
  EXPECT_NE(DeviceProblem(u"\\\\.\\PhysicalDrive0").find("did not answer within 300 ms"),
            std::string::npos);
  ::DestroyWindow(window);
  release.Set();
  WaitForWorkers(backend, fake, fake.Opened);
  EXPECT_EQ(backend.StuckWorkers(), 0);
}

// A drive that answers every exchange, but slowly: the read is given up at
// its own bound rather than the sum of the exchanges' bounds; the exchanges
// left fail at once, Problem says the drive is too slow, and the next read
// (a new open) asks it again from the start.
TEST(Win32Device, ReadOfASlowDriveIsGivenUpAtTheReadsBound) {
  constexpr unsigned kReadBound = 1000, kEachMs = 400;
  FakeSystem fake;
  fake.BlockPath = u"\\\\.\\PhysicalDrive0";
  fake.BlockTimes = 1000;
  fake.Block = []() -> BOOL {
    ::Sleep(kEachMs);
    return TRUE;
  };
  Win32DeviceBackend backend(fake.System(), TWin32DeviceOptions{10'000, kReadBound});
  Installed installed(&backend);
  const Clock::time_point start = Clock::now();
  ReadDiskInfo(0);
  const long long took = MsSince(start);
  // The descriptor and the version query fit in the read's bound; the ATA
  // read would send five exchanges in all, 2 s at this pace.
  const int sent = fake.CountNow(TKind::Control);
  EXPECT_GE(sent, 2);
  EXPECT_LT(sent, 5);
  EXPECT_LT(took, kReadBound + platform::win32::kCancelWaitMs + 1000);
  EXPECT_TRUE(PageIsZero(CurrentDisk.SmartThresholdsOut));
  EXPECT_EQ(DeviceProblem(u"\\\\.\\PhysicalDrive0"),
            "\\\\.\\PhysicalDrive0 answers, but too slowly: its read was given up after 1 s for "
            "all its requests together; Kelvane asks it again at the next read");
  for (int i = 0; i < 1000 && backend.StuckWorkers() != 0; ++i) ::Sleep(10);
  ASSERT_EQ(backend.StuckWorkers(), 0);

  ReadDiskInfo(0);
  EXPECT_GE(fake.CountNow(TKind::Control), sent + 2) << "the next read starts afresh";
  for (int i = 0; i < 1000 && (backend.StuckWorkers() != 0 || fake.ClosedNow() < fake.Opened); ++i)
    ::Sleep(10);
}

// The backend goes while its worker is stuck: neither waits for the other,
// and the worker, once let go, finishes on its own copies.
TEST(Win32Device, BackendGoesWithoutWaitingForAStuckWorker) {
  Event release;
  FakeSystem fake;
  BlockUntil(fake, release.get());
  // If the backend waited for the worker, the watchdog would let it go after
  // 5 s and the destruction would be late rather than hung.
  std::thread watchdog([&] {
    ::WaitForSingleObject(release.get(), 5000);
    release.Set();
  });
  auto backend =
      std::make_unique<Win32DeviceBackend>(fake.System(), TWin32DeviceOptions{kShortBoundMs});
  backend->Open(u"\\\\.\\PhysicalDrive0", kGenericRead, kFileShareRead);
  const THandle h = backend->Open(u"\\\\.\\PhysicalDrive0", kGenericRead, kFileShareRead);
  GETVERSIONINPARAMS v{};
  EXPECT_FALSE(backend->Control(h, SMART_GET_VERSION, nullptr, 0, &v, sizeof v, nullptr));
  EXPECT_EQ(backend->StuckWorkers(), 1);
  // It goes with both of the caller's handles still open and the worker stuck.
  const Clock::time_point start = Clock::now();
  backend.reset();
  EXPECT_LT(MsSince(start), 2000) << "the backend waited for its stuck worker";
  release.Set();
  watchdog.join();
  for (int i = 0; i < 1000 && fake.ClosedNow() < 3; ++i) ::Sleep(10);
  EXPECT_EQ(fake.ClosedNow(), 3) << "the caller's two by the backend, the worker's by itself";
  EXPECT_EQ(fake.BadCloses, 0);
}

// The program ends normally while a worker is stuck in the driver.
TEST(Win32DeviceDeathTest, ProgramExitsWhileAWorkerIsStuck) {
  EXPECT_EXIT(
      {
        // Should the exit wait for the worker, the watchdog ends the process
        // with another status.
        std::thread([] {
          ::Sleep(10'000);
          ::TerminateProcess(::GetCurrentProcess(), 3);
        }).detach();
        const HANDLE never = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // Left to the end of the process, as the program's own backend is.
        auto* fake = new FakeSystem;
        BlockUntil(*fake, never);
        auto* backend = new Win32DeviceBackend(fake->System(), TWin32DeviceOptions{kShortBoundMs});
        const THandle h = backend->Open(u"\\\\.\\PhysicalDrive0", kGenericRead, kFileShareRead);
        GETVERSIONINPARAMS v{};
        const bool answered =
            backend->Control(h, SMART_GET_VERSION, nullptr, 0, &v, sizeof v, nullptr);
        std::exit(!answered && backend->StuckWorkers() == 1 ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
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

// The storage queries on the real calls, through the workers: Wine describes
// drive 0 (not as NVMe) and answers neither NVMe query (error 50); the report
// then names the reason instead of showing an empty drive.
TEST(Win32DeviceOnTheSystem, WineDescribesDriveZeroAndTakesNoNvmeQuery) {
  if (!UnderWine()) GTEST_SKIP() << "these are Wine's answers; Windows has real drives";
  Win32DeviceBackend backend;
  Installed installed(&backend);
  const THandle h = OpenDevice(u"\\\\.\\PhysicalDrive0", kGenericRead | kGenericWrite,
                               kFileShareRead | kFileShareWrite);
  ASSERT_NE(h, kInvalidHandle);
  TQuery descriptor = DescriptorQuery();
  std::uint32_t returned = 0;
  ASSERT_TRUE(Send(h, descriptor, returned));
  const long bus = DeviceDescriptorBusType(descriptor.Answer.data(), returned);
  EXPECT_GE(bus, 0);
  EXPECT_NE(bus, long{kBusTypeNvme});

  TQuery identify = IdentifyQuery(), health = HealthQuery();
  EXPECT_FALSE(Send(h, identify, returned));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(returned, 0u);
  EXPECT_FALSE(Send(h, health, returned));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  CloseDevice(h);
  EXPECT_EQ(backend.OpenHandles(), 0);
  EXPECT_EQ(backend.StuckWorkers(), 0);
  EXPECT_EQ(DeviceProblem(u"\\\\.\\PhysicalDrive0"),
            Worded("the driver of \\\\.\\PhysicalDrive0 does not take NVMe queries: error 50"));
}

// What Wine gives a user without rights: drive 0 opens with access 0, its
// device descriptor answers on that handle, and the temperature query is not
// taken (error 50), so such a drive shows no temperature under Wine.
TEST(Win32DeviceOnTheSystem, WineOpensDriveZeroWithAccessZeroAndTakesNoTemperatureQuery) {
  if (!UnderWine()) GTEST_SKIP() << "these are Wine's answers; Windows has real drives";
  Win32DeviceBackend backend;
  Installed installed(&backend);
  const THandle h = OpenDevice(u"\\\\.\\PhysicalDrive0", 0, kFileShareRead | kFileShareWrite);
  ASSERT_NE(h, kInvalidHandle);
  TQuery descriptor = DescriptorQuery();
  std::uint32_t returned = 0;
  ASSERT_TRUE(Send(h, descriptor, returned));
  EXPECT_GE(DeviceDescriptorBusType(descriptor.Answer.data(), returned), 0);
  std::printf(
      "Wine's descriptor: %u bytes, product \"%s\", revision \"%s\", serial \"%s\"\n", returned,
      DeviceDescriptorText(descriptor.Answer.data(), returned, TDescriptorText::ProductId).c_str(),
      DeviceDescriptorText(descriptor.Answer.data(), returned, TDescriptorText::ProductRevision)
          .c_str(),
      DeviceDescriptorText(descriptor.Answer.data(), returned, TDescriptorText::SerialNumber)
          .c_str());
  TQuery temperature = TemperatureQuery();
  EXPECT_FALSE(Send(h, temperature, returned));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(returned, 0u);
  CloseDevice(h);
  EXPECT_EQ(backend.OpenHandles(), 0);
}

}  // namespace
