// A bare Win32 window of Kelvane's size and frame, for comparing start-up
// figures: writes the time from process start to its painted window and
// quits. It carries the same manifest as the program (Common Controls 6,
// per-monitor DPI awareness). With --text it holds one static text in
// Tahoma 11 px, so that the font set-up is in the figure as well.
//
//   kelvane-bare-window.exe [--out FILE] [--text]
#include <cstdio>
#include <string>

#include "platform/win32/Windows.h"

#include <shellapi.h>

namespace {

constexpr UINT kStarted = WM_APP + 10;
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_APPWINDOW | WS_EX_CONTROLPARENT;

std::FILE* out = stdout;
double process_start = 0;

double Seconds(const FILETIME& t) {
  ULARGE_INTEGER v;
  v.LowPart = t.dwLowDateTime;
  v.HighPart = t.dwHighDateTime;
  return static_cast<double>(v.QuadPart) / 1e7;
}

double NowSeconds() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  return Seconds(now);
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case kStarted:
      // Every pending paint, as the fixture window does before its figure.
      RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
      GdiFlush();
      std::fprintf(out, "startup-ms\t%.1f\n", (NowSeconds() - process_start) * 1000.0);
      std::fflush(out);
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  FILETIME created{}, exited{}, kernel{}, user{};
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  process_start = Seconds(created);
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  bool text = false;
  for (int i = 1; i < argc; ++i) {
    const std::wstring a = argv[i];
    if (a == L"--out" && i + 1 < argc) {
      out = _wfopen(argv[++i], L"ab");
      if (out == nullptr) return 2;
    } else if (a == L"--text") {
      text = true;
    } else {
      return 2;
    }
  }
  LocalFree(argv);

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = L"KelvaneBareWindow";
  RegisterClassExW(&wc);
  RECT r{0, 0, 456, 518};
  AdjustWindowRectEx(&r, kStyle, FALSE, kExStyle);
  HWND window =
      CreateWindowExW(kExStyle, wc.lpszClassName, L"bare", kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                      r.right - r.left, r.bottom - r.top, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  HFONT font = nullptr;
  if (text) {
    LOGFONTW lf{};
    lf.lfHeight = -11;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lstrcpyW(lf.lfFaceName, L"Tahoma");
    font = CreateFontIndirectW(&lf);
    HWND label = CreateWindowExW(0, L"STATIC", L"Physical Drive 1", WS_CHILD | WS_VISIBLE, 16, 16,
                                 200, 16, window, nullptr, instance, nullptr);
    SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  // Delivered once the message loop runs, after the window has been shown.
  PostMessageW(window, kStarted, 0, 0);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (font != nullptr) DeleteObject(font);
  if (out != stdout) std::fclose(out);
  return 0;
}
