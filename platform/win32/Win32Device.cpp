/*
 * Opens physical drives and sends them read-only device control requests, each on a worker thread
 * it can abandon. Open accepts only drive paths, opens with the access asked for, and on a refusal
 * falls back to a handle with access 0. Control checks the request, looks up the open drive,
 * copies the request into a shared exchange and waits for a worker up to a time bound; a worker
 * that does not end is kept by ticket and its drive counted as stuck. Every open and answer is
 * recorded per path in outcomes_, from which Problem and ShortProblem compose their reasons.
 * open_, outcomes_, workers_ and stuck_ are shared under mutex_, and most locked sections first
 * let go of workers that have ended.
 */
#include "platform/win32/Win32Device.h"

// The SDK's own names, to hold the portable layouts of disk/nvme.h to them.
#include <nvme.h>
#include <winioctl.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "disk/nvme.h"
#include "disk/smart.h"

namespace platform::win32 {

// The access and share modes the core passes are the system's own flags.
static_assert(disk::kGenericRead == GENERIC_READ && disk::kGenericWrite == GENERIC_WRITE);
// Each assertion stops the build if a portable layout or constant in disk/nvme.h drifts from the
// SDK's, since the core builds these requests as raw bytes.
static_assert(disk::kFileShareRead == FILE_SHARE_READ && disk::kFileShareWrite == FILE_SHARE_WRITE);
// A THandle must hold a HANDLE whole, so FromSystem and ToSystem can cast back and forth without
// loss.
static_assert(sizeof(disk::THandle) == sizeof(HANDLE));
// Lets a std::u16string's buffer be passed as LPCWSTR to the system calls by a plain cast.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

// The storage property query the reader builds from bytes is the SDK's.
static_assert(disk::kStorageDeviceProperty == StorageDeviceProperty);
static_assert(disk::kStorageAdapterProtocolSpecificProperty ==
              StorageAdapterProtocolSpecificProperty);
static_assert(disk::kStorageDeviceProtocolSpecificProperty ==
              StorageDeviceProtocolSpecificProperty);
static_assert(disk::kStorageDeviceTemperatureProperty == StorageDeviceTemperatureProperty);
static_assert(disk::kPropertyStandardQuery == PropertyStandardQuery);
static_assert(disk::kProtocolTypeNvme == ProtocolTypeNvme);
static_assert(disk::kNvmeDataTypeIdentify == NVMeDataTypeIdentify);
static_assert(disk::kNvmeDataTypeLogPage == NVMeDataTypeLogPage);
static_assert(disk::kBusTypeScsi == BusTypeScsi && disk::kBusTypeAta == BusTypeAta &&
              disk::kBusTypeUsb == BusTypeUsb && disk::kBusTypeSata == BusTypeSata &&
              disk::kBusTypeNvme == BusTypeNvme);
static_assert(disk::kNvmeIdentifyCnsController == NVME_IDENTIFY_CNS_CONTROLLER);
static_assert(disk::kNvmeLogPageHealthInfo == NVME_LOG_PAGE_HEALTH_INFO);
static_assert(IOCTL_STORAGE_QUERY_PROPERTY == 0x002D1400);
// The portable header covers exactly the fields ahead of AdditionalParameters, so a header copied
// out of the input bytes lines up with the SDK's query.
static_assert(sizeof(disk::TStorageQueryHeader) ==
              offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters));
static_assert(disk::kDevicePropertyQuerySize == sizeof(STORAGE_PROPERTY_QUERY));
static_assert(sizeof(disk::TProtocolSpecificData) == sizeof(STORAGE_PROTOCOL_SPECIFIC_DATA));
static_assert(sizeof(disk::TProtocolDataDescriptor) == sizeof(STORAGE_PROTOCOL_DATA_DESCRIPTOR));
static_assert(offsetof(disk::TProtocolSpecificData, ProtocolDataOffset) ==
              offsetof(STORAGE_PROTOCOL_SPECIFIC_DATA, ProtocolDataOffset));
static_assert(offsetof(disk::TProtocolSpecificData, ProtocolDataLength) ==
              offsetof(STORAGE_PROTOCOL_SPECIFIC_DATA, ProtocolDataLength));
static_assert(offsetof(disk::TProtocolSpecificData, ProtocolDataRequestSubValue4) ==
              offsetof(STORAGE_PROTOCOL_SPECIFIC_DATA, ProtocolDataRequestSubValue4));
static_assert(offsetof(disk::TProtocolDataDescriptor, ProtocolSpecificData) ==
              offsetof(STORAGE_PROTOCOL_DATA_DESCRIPTOR, ProtocolSpecificData));
static_assert(offsetof(disk::TStorageDeviceDescriptor, BusType) ==
              offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType));
static_assert(offsetof(disk::TStorageDeviceDescriptor, SerialNumberOffset) ==
              offsetof(STORAGE_DEVICE_DESCRIPTOR, SerialNumberOffset));
// The NVMe command data sits right after the query header and its protocol-specific block.
static_assert(disk::kNvmeQueryDataOffset == offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters) +
                                                sizeof(STORAGE_PROTOCOL_SPECIFIC_DATA));

namespace {

// Only casts, no conversion: the core carries the system's handle as an opaque THandle.
disk::THandle FromSystem(HANDLE handle) {
  return reinterpret_cast<disk::THandle>(handle);
}
HANDLE ToSystem(disk::THandle handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// Measures first (output buffer null), then converts into a string of that size; empty text, or a
// conversion the system refuses (size 0), gives an empty string.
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

// One exchange, shared by the caller and its worker: the worker reads the
// request and writes the answer here and nowhere else, so a worker the caller
// gave up on touches nothing that is gone.
struct TExchange {
  // A copy of the call table, so a worker left running never reaches back into the backend.
  TWin32DeviceCalls calls;
  std::u16string path;
  DWORD access = 0, share = 0;
  DWORD code = 0;
  // A private copy of the caller's input; has_in keeps a null input apart from an empty one.
  std::vector<std::uint8_t> in;
  bool has_in = false;
  // Starts as a copy of the caller's output buffer, out_len bytes long; the worker's answer lands
  // here and is copied back only once the worker has ended.
  std::vector<std::uint8_t> out;
  // The answer: written by the worker before it ends, read by the caller
  // once the thread has ended.
  bool ok = false;
  DWORD count = 0;
  DWORD error = 0;
};

// Runs on the worker thread. owner takes over the heap-allocated shared_ptr Control handed in and
// deletes it on return, so the exchange lives until both caller and worker have dropped it. The
// worker opens its own handle on the drive's path with the recorded access and share, and closes
// it itself.
DWORD WINAPI RunExchange(LPVOID parameter) {
  const std::unique_ptr<std::shared_ptr<TExchange>> owner(
      static_cast<std::shared_ptr<TExchange>*>(parameter));
  TExchange& x = **owner;
  const HANDLE device = x.calls.CreateFileW(reinterpret_cast<LPCWSTR>(x.path.c_str()), x.access,
                                            x.share, nullptr, OPEN_EXISTING, 0, nullptr);
  // A failed open leaves ok false and count 0, with the system's error for the caller.
  if (device == INVALID_HANDLE_VALUE || device == nullptr) {
    x.error = ::GetLastError();
    return 0;
  }
  DWORD count = 0;
  const BOOL ok = x.calls.DeviceIoControl(device, x.code, x.has_in ? x.in.data() : nullptr,
                                          static_cast<DWORD>(x.in.size()), x.out.data(),
                                          static_cast<DWORD>(x.out.size()), &count, nullptr);
  // The error is read before CloseHandle, which could overwrite the thread's last error.
  x.error = ok ? 0 : ::GetLastError();
  x.ok = ok != FALSE;
  x.count = count;
  x.calls.CloseHandle(device);
  return 0;
}

// Whole seconds read as seconds: 5000 gives "5 s", 2500 gives "2500 ms".
std::string BoundText(unsigned ms) {
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// The two storage queries a handle opened with access 0 may send: the
// device descriptor and the temperature (the guard has checked the rest).
bool NeedsNoRights(std::uint32_t code, const void* in, std::uint32_t in_len) {
  // Copying the header into a local reads the caller's bytes without relying on their alignment.
  if (code != IOCTL_STORAGE_QUERY_PROPERTY || in == nullptr || in_len < 8) return false;
  disk::TStorageQueryHeader header;
  std::memcpy(&header, in, sizeof header);
  const std::uint32_t property = header.PropertyId;
  return property == disk::kStorageDeviceProperty ||
         property == disk::kStorageDeviceTemperatureProperty;
}

// The system's words for `error` in the given language, one line, without
// the closing full stop; empty when it has none.
std::string SystemWords(DWORD error, DWORD language) {
  // FORMAT_MESSAGE_MAX_WIDTH_MASK drops the message's own line wrapping; the loop below blanks any
  // control character left, and the tail of spaces and full stops is trimmed.
  wchar_t words[512];
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
      nullptr, error, language, words, sizeof words / sizeof words[0], nullptr);
  // Zero when the system has no text for this error in this language.
  if (length == 0) return {};
  std::wstring text(words, length);
  for (wchar_t& c : text)
    if (c < L' ') c = L' ';  // the words go on one line of a report
  while (!text.empty() && (text.back() == L' ' || text.back() == L'.')) text.pop_back();
  if (text.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size,
                        nullptr, nullptr);
  return utf8;
}

// Errors meaning the driver does not handle the request at all, reported apart from a refusal.
bool NotTaken(DWORD error) {
  return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION;
}

}  // namespace

// The table of the real system functions; the other constructor takes any table, so the calls can
// be replaced.
TWin32DeviceCalls TWin32DeviceCalls::System() {
  TWin32DeviceCalls calls;
  calls.CreateFileW = ::CreateFileW;
  calls.DeviceIoControl = ::DeviceIoControl;
  calls.CloseHandle = ::CloseHandle;
  return calls;
}

std::string ErrorText(DWORD error) {
  std::string words = SystemWords(error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  // Falls back to language 0, which lets the system choose the language, when it has no US English
  // text.
  if (words.empty()) words = SystemWords(error, 0);
  const std::string number = "error " + std::to_string(error);
  // ERROR_ACCESS_DENIED gives "error 5 (Access is denied)"; with no words it is just "error 5".
  return words.empty() ? number : number + " (" + words + ")";
}

// Turns the error of a failed open into advice; any error without its own wording keeps the number
// and the system's words.
std::string OpenProblemText(const std::string& path, DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
      return "access to " + path + " denied: run as administrator";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "no drive at " + path;
    case ERROR_SHARING_VIOLATION:
      return path + " is held by another program";
    case ERROR_INVALID_NAME:
      return path + " is not a drive path (\\\\.\\PhysicalDrive followed by its number)";
    default:
      return "cannot open " + path + ": " + ErrorText(error);
  }
}

// Delegates with the system's own calls.
Win32DeviceBackend::Win32DeviceBackend() : Win32DeviceBackend(TWin32DeviceCalls::System()) {}

Win32DeviceBackend::Win32DeviceBackend(TWin32DeviceCalls calls, TWin32DeviceOptions options)
    : calls_(std::move(calls)), options_(options) {}

// Closes every drive handle still recorded as open; thread handles are closed only as handles.
Win32DeviceBackend::~Win32DeviceBackend() {
  for (const auto& entry : open_) calls_.CloseHandle(ToSystem(entry.first));
  // A stuck worker keeps its own copy of everything; closing the handle of
  // its thread neither waits for it nor ends it.
  for (const auto& entry : workers_) ::CloseHandle(entry.second);
}

// The caller must hold mutex_. For each abandoned ticket: with no thread recorded it is released
// at once; a thread that has not signalled yet (zero wait) is kept; an ended one has its handle
// closed and its ticket returned, so its drive is no longer stuck and takes requests again.
void Win32DeviceBackend::LetGoOfEndedWorkers() {
  for (const std::int64_t ticket : stuck_.Tickets()) {
    const auto it = workers_.find(ticket);
    if (it == workers_.end()) {
      stuck_.Returned(ticket);
      continue;
    }
    if (::WaitForSingleObject(it->second, 0) != WAIT_OBJECT_0) continue;
    ::CloseHandle(it->second);
    workers_.erase(it);
    stuck_.Returned(ticket);
  }
}

// Counts only workers still running, since ended ones are let go first.
int Win32DeviceBackend::StuckWorkers() {
  std::lock_guard<std::mutex> lock(mutex_);
  LetGoOfEndedWorkers();
  return static_cast<int>(stuck_.Count());
}

disk::THandle Win32DeviceBackend::Open(const std::u16string& path, std::uint32_t access,
                                       std::uint32_t share) {
  // Only drive paths: a volume, a file or another device never reaches the system.
  if (disk::DriveNumberOfPath(path) < 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    outcomes_[path].open_error = ERROR_INVALID_NAME;
    ::SetLastError(ERROR_INVALID_NAME);
    return disk::kInvalidHandle;
  }
  // Opened with OPEN_EXISTING, so a path without a drive fails rather than creating anything.
  HANDLE handle = calls_.CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), access, share,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
  // Taken at once: the retry and the locking below may change the thread's last error.
  DWORD error = ::GetLastError();
  // A failed open answers INVALID_HANDLE_VALUE; no handle is ever null.
  bool failed = handle == INVALID_HANDLE_VALUE || handle == nullptr;
  // Denied the access asked for, the drive may still be there: Windows lets
  // every user open it with access 0, which takes only the storage queries
  // that need no rights. Such a handle answers nothing else here.
  bool no_rights = false;
  // Only an access refusal of a request for some access is retried; any other failure stands.
  if (failed && error == ERROR_ACCESS_DENIED && access != 0) {
    handle = calls_.CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), 0, share, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    failed = handle == INVALID_HANDLE_VALUE || handle == nullptr;
    if (failed)
      ::SetLastError(ERROR_ACCESS_DENIED);  // the first refusal is the reason
    else
      no_rights = true;
    // The drive is recorded with access 0, so every worker reopens it the same way.
    access = 0;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    LetGoOfEndedWorkers();
    // A failure keeps the other flags of earlier reads; a success starts a fresh outcome so old
    // reasons vanish.
    Outcome& outcome = outcomes_[path];
    if (failed) {
      outcome.open_error = error;
    } else {
      outcome = Outcome{};
      outcome.no_rights = no_rights;
      // One deadline for all requests on this handle together, counted from the open.
      open_[FromSystem(handle)] = OpenDrive{
          path, access, share,
          std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.read_bound_ms),
          no_rights};
    }
  }
  if (failed) {
    ::SetLastError(error);  // the caller may ask the system why
    return disk::kInvalidHandle;
  }
  return FromSystem(handle);
}

bool Win32DeviceBackend::Control(disk::THandle handle, std::uint32_t code, const void* in,
                                 std::uint32_t in_len, void* out, std::uint32_t out_len,
                                 std::uint32_t* returned) {
  // Zeroed first so every failing path reports no bytes.
  if (returned != nullptr) *returned = 0;
  // The same read-only guard as the device seam's: a caller that reaches the
  // backend directly cannot send anything else either.
  if (out == nullptr || !disk::IsPermittedExchange(code, in, in_len, out_len)) return false;
  // A length with no input bytes cannot be copied into the exchange.
  if (in == nullptr && in_len != 0) return false;
  auto exchange = std::make_shared<TExchange>();
  // Given up at the exchange's bound or at the read's, whichever comes first.
  DWORD wait = options_.bound_ms;
  bool read_first = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    LetGoOfEndedWorkers();
    const auto it = open_.find(handle);
    // An unknown or closed handle fails without setting a last error.
    if (it == open_.end()) return false;
    // Without rights only the device descriptor and the temperature go out.
    if (it->second.no_rights && !NeedsNoRights(code, in, in_len)) {
      ::SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    // A drive whose earlier worker is still in the driver gets no second request.
    if (stuck_.IsStuck(Narrow(it->second.path))) {
      ::SetLastError(ERROR_BUSY);  // its last call is still with the driver
      return false;
    }
    // What is left of the read's deadline. With bound_ms 5000 and 1200 ms left, the wait is 1200
    // and read_first is set, so a timeout is blamed on the whole read being slow.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          it->second.read_deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      outcomes_[it->second.path].too_slow = true;
      ::SetLastError(ERROR_TIMEOUT);
      return false;
    }
    if (left < static_cast<long long>(wait)) {
      wait = static_cast<DWORD>(left);
      read_first = true;
    }
    exchange->path = it->second.path;
    exchange->access = it->second.access;
    exchange->share = it->second.share;
  }
  // Everything the worker needs is copied in, so the caller's buffers may go away while it runs.
  exchange->calls = calls_;
  exchange->code = code;
  exchange->has_in = in != nullptr;
  if (in != nullptr) {
    const auto* bytes = static_cast<const std::uint8_t*>(in);
    exchange->in.assign(bytes, bytes + in_len);
  }
  const auto* out_bytes = static_cast<const std::uint8_t*>(out);
  exchange->out.assign(out_bytes, out_bytes + out_len);

  // The worker's own reference; RunExchange deletes it. If the thread cannot be made, nothing
  // will, so it is deleted here.
  auto* parameter = new std::shared_ptr<TExchange>(exchange);
  const HANDLE worker = ::CreateThread(nullptr, 0, RunExchange, parameter, 0, nullptr);
  if (worker == nullptr) {
    const DWORD error = ::GetLastError();
    delete parameter;
    ::SetLastError(error);
    return false;
  }
  // Past the bound, the system is asked to cancel the worker's pending synchronous I/O, and the
  // worker gets kCancelWaitMs more to end.
  bool ended = ::WaitForSingleObject(worker, wait) == WAIT_OBJECT_0;
  bool past_bound = false;
  if (!ended) {
    past_bound = true;
    ::CancelSynchronousIo(worker);
    ended = ::WaitForSingleObject(worker, kCancelWaitMs) == WAIT_OBJECT_0;
  }
  // Converted before taking the lock, to keep the locked section short.
  const std::string drive = Narrow(exchange->path);
  std::lock_guard<std::mutex> lock(mutex_);
  Outcome& outcome = outcomes_[exchange->path];
  // The thread handle is kept under a new ticket and the exchange stays alive through the worker's
  // reference; the caller's output buffer is left untouched.
  if (!ended) {
    // Still in the driver: its thread is kept to ask later whether it ended.
    const std::int64_t ticket = next_ticket_++;
    workers_[ticket] = worker;
    stuck_.Abandon(drive, ticket);
    (read_first ? outcome.too_slow : outcome.past_bound) = true;
    ::SetLastError(ERROR_TIMEOUT);
    return false;
  }
  ::CloseHandle(worker);
  // A request that came back only once cancelled failed for want of time, not
  // on the driver's word; one that was answered in the meantime stands.
  if (past_bound && !exchange->ok) {
    (read_first ? outcome.too_slow : outcome.past_bound) = true;
    ::SetLastError(exchange->error);
    return false;
  }

  using namespace disk;  // the control codes are <winioctl.h>'s macros where it was included
  // The query counts as NVMe when NvmeAdminCommandOfQuery finds an admin command in it; any
  // command other than Identify is recorded as the health query.
  disk::TNvmeAdminCommand command;
  const bool nvme =
      code == IOCTL_STORAGE_QUERY_PROPERTY && disk::NvmeAdminCommandOfQuery(in, in_len, command);
  const bool identify = nvme && command.Opcode == disk::kNvmeAdminIdentify;
  // Success writes 0, so the latest answer replaces an older error.
  if (code == SMART_GET_VERSION) outcome.version_error = exchange->ok ? 0 : exchange->error;
  if (nvme) {
    DWORD& error = identify ? outcome.identify_error : outcome.health_error;
    error = exchange->ok ? 0 : exchange->error;
  }
  if (!exchange->ok) {
    ::SetLastError(exchange->error);
    return false;
  }
  // Never more than the caller's buffer: a count of 600 with out_len 512 copies 512.
  const DWORD count = exchange->count < out_len ? exchange->count : out_len;
  std::memcpy(out, exchange->out.data(), count);
  // A malformed answer is recorded for the report, yet the bytes are still returned as a success.
  if (nvme && disk::ProtocolAnswerData(
                  exchange->out.data(), count,
                  identify ? disk::kNvmeIdentifySize : disk::kNvmeHealthLogSize) == nullptr)
    outcome.malformed = true;
  if (returned != nullptr) *returned = count;
  return true;
}

// Only handles in open_ are closed, so closing twice or closing a foreign handle never reaches the
// system.
void Win32DeviceBackend::Close(disk::THandle handle) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    LetGoOfEndedWorkers();
    if (open_.erase(handle) == 0) return;  // not ours, or closed already
  }
  calls_.CloseHandle(ToSystem(handle));
}

// Maps the path to the device node as it is, in UTF-8.
std::string Win32DeviceBackend::DeviceNode(const std::u16string& path) {
  return Narrow(path);
}

// Reports from what earlier opens and requests recorded: an open error wins, then an open without
// rights, then the timing, NVMe, malformed and SMART reasons joined by "; ". Of the timing reasons
// only one is given, with too_slow before stuck before past_bound; of the NVMe errors Identify's
// is given before the health log's.
std::string Win32DeviceBackend::Problem(const std::u16string& path) {
  const std::string name = Narrow(path);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    LetGoOfEndedWorkers();
    const bool stuck = stuck_.IsStuck(name);
    const auto it = outcomes_.find(path);
    if (it != outcomes_.end() || stuck) {
      const Outcome outcome = it == outcomes_.end() ? Outcome{} : it->second;
      if (outcome.open_error != 0) return OpenProblemText(name, outcome.open_error);
      if (outcome.no_rights)
        return OpenProblemText(name, ERROR_ACCESS_DENIED) +
               " (opened without rights: only what Windows tells every user is shown)";
      std::vector<std::string> reasons;
      const std::string bound = BoundText(options_.bound_ms);
      if (outcome.too_slow)
        reasons.push_back(name + " answers, but too slowly: its read was given up after " +
                          BoundText(options_.read_bound_ms) +
                          " for all its requests together; Kelvane asks it again at the next read");
      else if (stuck)
        reasons.push_back(name + " did not answer within " + bound +
                          " (its request is still with the driver); Kelvane asks it again once "
                          "the driver has let go of that request");
      else if (outcome.past_bound)
        reasons.push_back(name + " did not answer within " + bound);
      if (outcome.identify_error != 0 || outcome.health_error != 0) {
        const DWORD error =
            outcome.identify_error != 0 ? outcome.identify_error : outcome.health_error;
        const char* query = outcome.identify_error != 0 ? "Identify" : "health log";
        if (NotTaken(error))
          reasons.push_back("the driver of " + name +
                            " does not take NVMe queries: " + ErrorText(error));
        else
          reasons.push_back("the driver of " + name + " refused the NVMe " + query +
                            " query: " + ErrorText(error));
      }
      if (outcome.malformed)
        reasons.push_back("the driver of " + name +
                          " answered an NVMe query with a malformed descriptor");
      if (outcome.version_error != 0) {
        if (NotTaken(outcome.version_error))
          reasons.push_back("the driver of " + name + " does not take SMART commands");
        else
          reasons.push_back("the driver of " + name + " refused the SMART version query: " +
                            ErrorText(outcome.version_error));
      }
      std::string text;
      // Joins the reasons with "; "; no reasons gives an empty string, meaning no problem.
      for (const std::string& r : reasons) text += (text.empty() ? "" : "; ") + r;
      return text;
    }
  }
  // Never opened here: find out with the lightest open there is.
  const disk::THandle probe = Open(path, disk::kGenericRead, disk::kFileShareRead);
  if (probe == disk::kInvalidHandle) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Open set open_error for this path just above, including ERROR_INVALID_NAME for a non-drive
    // path.
    return OpenProblemText(name, outcomes_[path].open_error);
  }
  Close(probe);
  return {};
}

// The same reasons in the same order, cut to one sentence for the user; an access refusal and an
// open without rights read alike.
std::string Win32DeviceBackend::ShortProblem(const std::u16string& path) {
  const std::string name = Narrow(path);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    LetGoOfEndedWorkers();
    const bool stuck = stuck_.IsStuck(name);
    const auto it = outcomes_.find(path);
    if (it != outcomes_.end() || stuck) {
      const Outcome o = it == outcomes_.end() ? Outcome{} : it->second;
      if (o.no_rights || o.open_error == ERROR_ACCESS_DENIED)
        return "The SMART data needs administrator rights: right-click > \"Run as "
               "administrator\".";
      if (o.open_error == ERROR_FILE_NOT_FOUND || o.open_error == ERROR_PATH_NOT_FOUND)
        return "No drive found at " + name + ".";
      if (o.open_error == ERROR_SHARING_VIOLATION) return name + " is held by another program.";
      if (o.open_error != 0)
        return "Cannot open " + name + ": error " + std::to_string(o.open_error) + ".";
      if (o.too_slow || stuck || o.past_bound) return name + " did not answer in time.";
      if (o.identify_error != 0 || o.health_error != 0 || o.malformed)
        return "The driver of " + name + " does not answer the NVMe queries.";
      if (o.version_error != 0) return "The driver of " + name + " does not take SMART commands.";
      return {};
    }
  }
  // Never opened here: the full reason, which opens it to find out.
  const std::string full = Problem(path);
  // Problem's probe leaves an entry in outcomes_ for the path on every branch of Open, so this
  // second call takes the recorded branch and recurses no further.
  return full.empty() ? full : ShortProblem(path);
}

// Counts drive handles only, not the threads kept for stuck workers.
int Win32DeviceBackend::OpenHandles() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(open_.size());
}

}  // namespace platform::win32
