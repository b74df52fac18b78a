// kelvane-report in a real console and through a pipe: the console shows the
// report's characters whatever its code page, and a pipe gets the UTF-8
// bytes. The test process makes a console of its own and hands the report a
// screen buffer of it as standard output and error, then reads the buffer
// back cell by cell.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/win32/Windows.h"

namespace {

// A path of the build machine as Windows names it (Wine's Z: drive).
std::wstring WinPath(const std::string& path) {
  std::wstring out = path.size() > 0 && path[0] == '/' ? L"Z:" : L"";
  for (char c : path) out.push_back(c == '/' ? L'\\' : static_cast<wchar_t>(c));
  return out;
}

std::wstring Widen(const std::string& utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                    static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                      wide.data(), n);
  return wide;
}

std::vector<std::wstring> Lines(const std::wstring& text) {
  std::vector<std::wstring> lines;
  std::size_t begin = 0;
  for (std::size_t eol; (eol = text.find(L'\n', begin)) != std::wstring::npos; begin = eol + 1)
    lines.push_back(text.substr(begin, eol - begin));
  if (begin < text.size()) lines.push_back(text.substr(begin));
  for (std::wstring& line : lines)
    while (!line.empty() && line.back() == L' ') line.pop_back();
  return lines;
}

// Runs the report with `args` and the given standard output and error;
// returns its exit status.
DWORD RunReport(const std::wstring& args, HANDLE out, HANDLE err) {
  std::wstring command = L"\"" + WinPath(KELVANE_REPORT_EXE) + L"\" " + args;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    ADD_FAILURE() << "cannot start the report: error " << GetLastError();
    return 0xFFFF;
  }
  WaitForSingleObject(process.hProcess, 60000);
  DWORD code = 0xFFFF;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

// The bytes the report writes to a pipe.
std::string ReportBytes(const std::wstring& args, DWORD* code) {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, 0)) return {};
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  std::string bytes;
  std::pair<HANDLE, std::string*> context(read, &bytes);
  // Read while it runs: a report longer than the pipe's buffer would block.
  HANDLE reader = CreateThread(
      nullptr, 0,
      [](void* param) -> DWORD {
        auto* from = static_cast<std::pair<HANDLE, std::string*>*>(param);
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(from->first, buffer, sizeof buffer, &got, nullptr) && got > 0)
          from->second->append(buffer, got);
        return 0;
      },
      &context, 0, nullptr);
  *code = RunReport(args, write, write);
  CloseHandle(write);
  WaitForSingleObject(reader, 60000);
  CloseHandle(reader);
  CloseHandle(read);
  return bytes;
}

class ReportConsoleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The test's own standard handles stay where they were (CTest's pipe).
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE), err = GetStdHandle(STD_ERROR_HANDLE);
    FreeConsole();
    has_console_ = AllocConsole() != FALSE;
    SetStdHandle(STD_OUTPUT_HANDLE, out);
    SetStdHandle(STD_ERROR_HANDLE, err);
  }
  static void TearDownTestSuite() {
    if (has_console_) FreeConsole();
  }
  void SetUp() override { ASSERT_TRUE(has_console_) << "no console: error " << GetLastError(); }

  // What the report shows in a fresh screen buffer of a console whose output
  // code page is `code_page`: one string a row, trailing blanks cut.
  std::vector<std::wstring> ConsoleScreen(const std::wstring& args, UINT code_page,
                                          std::size_t rows, DWORD* code) {
    EXPECT_TRUE(SetConsoleOutputCP(code_page));
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE buffer =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherit, CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (buffer == INVALID_HANDLE_VALUE) {
      ADD_FAILURE() << "no screen buffer: error " << GetLastError();
      return {};
    }
    // Wide enough that no line of the report wraps.
    EXPECT_TRUE(SetConsoleScreenBufferSize(buffer, COORD{kWidth, 400}));
    *code = RunReport(args, buffer, buffer);
    std::vector<std::wstring> screen;
    for (SHORT y = 0; y < static_cast<SHORT>(rows); ++y) {
      std::wstring row(kWidth, L' ');
      DWORD got = 0;
      ReadConsoleOutputCharacterW(buffer, row.data(), kWidth, COORD{0, y}, &got);
      row.resize(got);
      while (!row.empty() && row.back() == L' ') row.pop_back();
      screen.push_back(row);
    }
    CloseHandle(buffer);
    return screen;
  }

  static constexpr SHORT kWidth = 1000;
  static inline bool has_console_ = false;
};

const std::wstring kDrive = WinPath(KELVANE_FIXTURE_DIR "/desktop-hdd.drive");

// The console shows the characters the pipe gets as UTF-8, under the code
// pages of a Western and a US console and a Windows ANSI one.
TEST_F(ReportConsoleTest, AConsoleShowsTheReportsCharactersWhateverItsCodePage) {
  struct Case {
    std::wstring args;
    UINT code_page;
    // Characters outside ASCII the report holds, which the console must get
    // right.
    std::vector<std::wstring> non_ascii;
  };
  const std::wstring text_args = L"--fixtures " + kDrive;
  const std::wstring json_args = L"--json --fixtures " + kDrive;
  const Case cases[] = {{text_args, 437, {L"38 \u00B0C"}},
                        {text_args, 850, {L"38 \u00B0C"}},
                        {text_args, 1252, {L"38 \u00B0C"}},
                        {json_args, 437, {L"\u00B0C", L"the surface \u2014 all"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "code page " << c.code_page << ", " << (c.args == text_args ? "text" : "json"));
    DWORD pipe_code = 0, console_code = 0;
    const std::string bytes = ReportBytes(c.args, &pipe_code);
    ASSERT_EQ(pipe_code, 0u);
    const std::wstring all = Widen(bytes);
    const std::vector<std::wstring> expected = Lines(all);
    ASSERT_GT(expected.size(), 10u);
    for (const std::wstring& text : c.non_ascii) ASSERT_NE(all.find(text), std::wstring::npos);

    const std::vector<std::wstring> screen =
        ConsoleScreen(c.args, c.code_page, expected.size() + 1, &console_code);
    EXPECT_EQ(console_code, 0u);
    ASSERT_EQ(screen.size(), expected.size() + 1);
    for (std::size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(screen[i], expected[i]) << "row " << i;
    EXPECT_EQ(screen.back(), L"") << "more rows than the report has lines";
  }
}

// A file or a pipe gets UTF-8 bytes with LF line ends, as on Linux.
TEST_F(ReportConsoleTest, APipeGetsUtf8BytesWithLineFeeds) {
  DWORD code = 0;
  const std::string bytes = ReportBytes(L"--fixtures " + kDrive, &code);
  EXPECT_EQ(code, 0u);
  EXPECT_NE(bytes.find("\xC2\xB0"
                       "C"),
            std::string::npos);  // U+00B0 in UTF-8
  EXPECT_EQ(bytes.find('\r'), std::string::npos);
}

// The help speaks of Windows: administrator rights and the drives' names,
// not Linux capabilities, device nodes or the source tree.
TEST_F(ReportConsoleTest, TheHelpSpeaksOfWindows) {
  DWORD code = 0;
  const std::string help = ReportBytes(L"--help", &code);
  EXPECT_EQ(code, 0u);
  for (const char* wanted : {"administrator", "\\\\.\\PhysicalDrive0", "--fixtures", "--json"})
    EXPECT_NE(help.find(wanted), std::string::npos) << wanted;
  for (const char* unwanted : {"CAP_SYS_RAWIO", "device node", "root", "tests/fixtures", "/dev/"})
    EXPECT_EQ(help.find(unwanted), std::string::npos) << unwanted;
}

}  // namespace
