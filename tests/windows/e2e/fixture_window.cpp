// The real Kelvane window on Win32 controls and simulated drives: one fixture
// file a drive, in drive-number order. For the end-to-end test under Wine, the
// figures and anyone who wants to see the Windows window without ATA drives.
//
//   kelvane-fixture-window.exe [options] DRIVE.drive...
//     --out FILE          where the states and figures go (appended; standard
//                         output when not given)
//     --commands FILE     look for FILE every 50 ms; when it is there, read its
//                         lines and delete it: "dump" writes the window's state,
//                         "quit" closes the window as its close button does.
//                         Write it elsewhere and rename it into place.
//     --startup-time      write the time from process start to the filled and
//                         painted window, then quit
//     --refresh-cost N    click Refresh N times (BM_CLICK), write the time per
//                         refresh (with and without the repaint that follows)
//                         and quit
//
// The output gets "ready" once the window is shown, a state on every "dump"
// and "closed" when the window has gone. A state is a block of tab-separated
// lines between "begin" and "end"; texts are UTF-8, places are in screen
// pixels as "left top width height".
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "app/HDUnit.h"
#include "app/Kelvane.h"
#include "disk/Device.h"
#include "platform/sim/SimDevice.h"
#include "platform/ui/ListView.h"
#include "platform/ui/TrayIcon.h"
#include "platform/win32/Win32Backend.h"

#include <shellapi.h>

namespace {

std::FILE* out = stdout;

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), n,
                      nullptr, nullptr);
  return result;
}

std::wstring Text(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::wstring ClassOf(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  return name;
}

std::string Place(const RECT& r) {
  return std::to_string(r.left) + " " + std::to_string(r.top) + " " +
         std::to_string(r.right - r.left) + " " + std::to_string(r.bottom - r.top);
}

std::string ScreenPlace(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return Place(r);
}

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

double ProcessStartSeconds() {
  FILETIME created{}, exited{}, kernel{}, user{};
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  return Seconds(created);
}

double CpuSeconds() {
  FILETIME created{}, exited{}, kernel{}, user{};
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  return Seconds(kernel) + Seconds(user);
}

double WallSeconds() {
  LARGE_INTEGER now{}, frequency{};
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The minimize button of a top-level window, found the way the mouse finds
// it: the non-client hit test along the middle of the caption.
bool MinimizeButton(HWND hwnd, POINT* centre) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  TITLEBARINFO bar{};
  bar.cbSize = sizeof(bar);
  int y = r.top + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2;
  if (GetTitleBarInfo(hwnd, &bar) && bar.rcTitleBar.bottom > bar.rcTitleBar.top)
    y = (bar.rcTitleBar.top + bar.rcTitleBar.bottom) / 2;
  int first = -1, last = -1;
  for (int x = r.right - 1; x >= r.left; --x) {
    const LRESULT hit = SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(x, y));
    if (hit == HTMINBUTTON) {
      if (last < 0) last = x;
      first = x;
    } else if (last >= 0) {
      break;
    }
  }
  if (last < 0) return false;
  *centre = POINT{(first + last) / 2, y};
  return true;
}

using NotifyIconGetRect = HRESULT(WINAPI*)(const NOTIFYICONIDENTIFIER*, RECT*);

// What the window shows now, read back from the real windows; the components'
// state beside it.
void Dump(ui::Win32Backend& backend) {
  std::fprintf(out, "begin\n");
  THDForm* form = HDForm;
  HWND window = form != nullptr ? backend.Window(*form) : nullptr;
  if (window == nullptr) {
    std::fprintf(out, "end\n");
    std::fflush(out);
    return;
  }
  RECT client{};
  GetClientRect(window, &client);
  std::fprintf(out, "form\tvisible=%d\ticonic=%d\tforeground=%d\tcomponent-visible=%d\n",
               IsWindowVisible(window) ? 1 : 0, IsIconic(window) ? 1 : 0,
               GetForegroundWindow() == window ? 1 : 0, form->Visible() ? 1 : 0);
  std::fprintf(out, "caption\tHDForm\t%s\n", Utf8(Text(window)).c_str());
  std::fprintf(out, "client\tHDForm\t%ldx%ld\n", client.right, client.bottom);
  std::fprintf(out, "geometry\tHDForm\t%s\n", ScreenPlace(window).c_str());
  POINT minimize{};
  if (MinimizeButton(window, &minimize))
    std::fprintf(out, "minimize\tHDForm\t%ld %ld\n", minimize.x, minimize.y);
  for (const ui::TComponent* c : form->Components()) {
    HWND w = backend.Window(*c);
    if (w == nullptr) continue;
    const std::string name = c->Name();
    const std::wstring kind = ClassOf(w);
    std::fprintf(out, "geometry\t%s\t%s\n", name.c_str(), ScreenPlace(w).c_str());
    if (kind == WC_LISTVIEWW) {
      const int rows = static_cast<int>(SendMessageW(w, LVM_GETITEMCOUNT, 0, 0));
      HWND header = reinterpret_cast<HWND>(SendMessageW(w, LVM_GETHEADER, 0, 0));
      const int columns = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
      std::fprintf(out, "rows\t%s\t%d\n", name.c_str(), rows);
      for (int i = 0; i < rows; ++i) {
        std::string line;
        for (int k = 0; k < columns; ++k) {
          wchar_t buffer[512] = {};
          LVITEMW item{};
          item.iSubItem = k;
          item.pszText = buffer;
          item.cchTextMax = 512;
          SendMessageW(w, LVM_GETITEMTEXTW, static_cast<WPARAM>(i),
                       reinterpret_cast<LPARAM>(&item));
          line += '\t';
          line += Utf8(buffer);
        }
        std::fprintf(out, "row\t%s\t%d%s\n", name.c_str(), i, line.c_str());
      }
      std::fprintf(out, "selected\t%s\t%d\n", name.c_str(),
                   static_cast<int>(
                       SendMessageW(w, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED)));
      continue;
    }
    if (kind == WC_COMBOBOXW) {
      const int index = static_cast<int>(SendMessageW(w, CB_GETCURSEL, 0, 0));
      std::wstring shown;
      if (index >= 0) {
        shown.resize(static_cast<std::size_t>(SendMessageW(w, CB_GETLBTEXTLEN, index, 0)) + 1);
        SendMessageW(w, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(shown.data()));
        shown.resize(shown.size() - 1);
      }
      std::fprintf(out, "shown\t%s\t%s\n", name.c_str(), Utf8(shown).c_str());
      std::fprintf(out, "index\t%s\t%d\n", name.c_str(), index);
      COMBOBOXINFO info{};
      info.cbSize = sizeof(info);
      if (SendMessageW(w, CB_GETDROPPEDSTATE, 0, 0) && GetComboBoxInfo(w, &info) &&
          info.hwndList != nullptr) {
        // The open drop-down's entries, where a click picks them.
        const int count = static_cast<int>(SendMessageW(w, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
          RECT r{};
          SendMessageW(info.hwndList, LB_GETITEMRECT, static_cast<WPARAM>(i),
                       reinterpret_cast<LPARAM>(&r));
          MapWindowPoints(info.hwndList, nullptr, reinterpret_cast<POINT*>(&r), 2);
          std::fprintf(out, "popup\t%s\t%d\t%s\n", name.c_str(), i, Place(r).c_str());
        }
      }
      continue;
    }
    std::string shown = Utf8(Text(w));
    const LONG_PTR style = GetWindowLongPtrW(w, GWL_STYLE);
    if (kind == WC_BUTTONW && (style & BS_TYPEMASK) == BS_CHECKBOX)
      shown += SendMessageW(w, BM_GETCHECK, 0, 0) == BST_CHECKED ? "\tchecked" : "\tunchecked";
    std::fprintf(out, "shown\t%s\t%s\n", name.c_str(), shown.c_str());
  }
  std::fprintf(out, "tray\tvisible=%d\tadded=%d\tindex=%d\n", form->TrayIcon.Visible() ? 1 : 0,
               form->TrayIcon.EntryAdded() ? 1 : 0, form->TrayIcon.IconIndex());
  // Where the shell drew the entry, where the system can say.
  auto get_rect = reinterpret_cast<NotifyIconGetRect>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"shell32.dll"), "Shell_NotifyIconGetRect")));
  NOTIFYICONIDENTIFIER id{};
  id.cbSize = sizeof(id);
  id.hWnd = backend.TrayWindow();
  id.uID = backend.TrayId(form->TrayIcon);
  RECT entry{};
  if (get_rect != nullptr && id.uID != 0 && SUCCEEDED(get_rect(&id, &entry)))
    std::fprintf(out, "trayicon\t%s\n", Place(entry).c_str());
  // The taskbar and the windows it is made of.
  if (HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr)) {
    std::fprintf(out, "taskbar\t%s\n", ScreenPlace(taskbar).c_str());
    EnumChildWindows(
        taskbar,
        [](HWND child, LPARAM) -> BOOL {
          std::fprintf(out, "taskbar-part\t%s\t%d\t%s\n", Utf8(ClassOf(child)).c_str(),
                       IsWindowVisible(child) ? 1 : 0, ScreenPlace(child).c_str());
          return TRUE;
        },
        0);
  }
  std::fprintf(out, "end\n");
  std::fflush(out);
}

struct Options {
  std::wstring commands;
  bool startup_time = false;
  int refresh_cost = 0;
};

Options options;
ui::Win32Backend* the_backend = nullptr;
double process_start = 0;
constexpr UINT kStarted = WM_APP + 10;
constexpr UINT_PTR kCommandsTimer = 1;

void RunCommands() {
  std::FILE* file = _wfopen(options.commands.c_str(), L"rb");
  if (file == nullptr) return;
  std::string text;
  char buffer[256];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  DeleteFileW(options.commands.c_str());
  std::size_t begin = 0;
  for (std::size_t eol; (eol = text.find('\n', begin)) != std::string::npos; begin = eol + 1) {
    std::string line = text.substr(begin, eol - begin);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "dump") {
      Dump(*the_backend);
    } else if (line == "quit" && HDForm != nullptr) {
      HDForm->UserClose();
    }
  }
}

// Every pending paint of the window and its controls, now.
void PaintAll(HWND window) {
  RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  GdiFlush();
}

void Started() {
  HWND window = HDForm != nullptr ? the_backend->Window(*HDForm) : nullptr;
  if (window == nullptr) return;
  if (options.startup_time) {
    // The form painted itself when it was shown; its controls paint now.
    PaintAll(window);
    std::fprintf(out, "startup-ms\t%.1f\n", (NowSeconds() - process_start) * 1000.0);
    std::fflush(out);
    HDForm->Close();
    return;
  }
  std::fprintf(out, "ready\n");
  std::fflush(out);
  if (options.refresh_cost > 0) {
    HWND refresh = the_backend->Window(HDForm->RefrashButton);
    PaintAll(window);
    double alone_wall = 0, alone_cpu = 0, paint_wall = 0, paint_cpu = 0;
    for (int i = 0; i < options.refresh_cost; ++i) {
      const double w0 = WallSeconds(), c0 = CpuSeconds();
      SendMessageW(refresh, BM_CLICK, 0, 0);
      const double w1 = WallSeconds(), c1 = CpuSeconds();
      PaintAll(window);
      const double w2 = WallSeconds(), c2 = CpuSeconds();
      alone_wall += w1 - w0;
      alone_cpu += c1 - c0;
      paint_wall += w2 - w0;
      paint_cpu += c2 - c0;
    }
    const double n = options.refresh_cost;
    std::fprintf(out,
                 "refresh-wall-us\t%.1f\nrefresh-cpu-us\t%.1f\n"
                 "refresh-and-paint-wall-us\t%.1f\nrefresh-and-paint-cpu-us\t%.1f\nrows\t%d\n",
                 alone_wall / n * 1e6, alone_cpu / n * 1e6, paint_wall / n * 1e6,
                 paint_cpu / n * 1e6, HDForm->StatusListView.Count());
    std::fflush(out);
    HDForm->Close();
    return;
  }
}

// The fixture's own hidden window: runs once the message loop does, and
// looks for commands.
LRESULT CALLBACK DriverProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == kStarted) {
    Started();
    if (!options.commands.empty() && !options.startup_time && options.refresh_cost == 0)
      SetTimer(hwnd, kCommandsTimer, 50, nullptr);
    return 0;
  }
  if (msg == WM_TIMER && wparam == kCommandsTimer) {
    the_backend->Input(RunCommands);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

int Usage() {
  MessageBoxW(nullptr,
              L"kelvane-fixture-window [--out FILE] [--commands FILE] [--startup-time]\n"
              L"                       [--refresh-cost N] DRIVE.drive...",
              L"kelvane-fixture-window", MB_OK);
  return 2;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  process_start = ProcessStartSeconds();
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  sim::SimDeviceBackend drives;
  std::wstring out_path;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::wstring a = argv[i];
      if (a == L"--out" && i + 1 < argc) {
        out_path = argv[++i];
      } else if (a == L"--commands" && i + 1 < argc) {
        options.commands = argv[++i];
      } else if (a == L"--startup-time") {
        options.startup_time = true;
      } else if (a == L"--refresh-cost" && i + 1 < argc) {
        options.refresh_cost = _wtoi(argv[++i]);
      } else if (a.rfind(L"--", 0) == 0) {
        return Usage();
      } else {
        drives.drives.push_back(sim::LoadSimDrive(Utf8(a)));
      }
    }
  } catch (const std::exception& e) {
    MessageBoxA(nullptr, e.what(), "kelvane-fixture-window", MB_OK | MB_ICONERROR);
    return 2;
  }
  LocalFree(argv);
  if (!out_path.empty()) {
    out = _wfopen(out_path.c_str(), L"ab");
    if (out == nullptr) return 2;
  }
  disk::DeviceBackend* previous = disk::SetDeviceBackend(&drives);

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = DriverProc;
  wc.hInstance = instance;
  wc.lpszClassName = L"KelvaneFixtureDriver";
  RegisterClassExW(&wc);
  HWND driver = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                instance, nullptr);
  // Delivered once the message loop runs, after the window has been shown.
  PostMessageW(driver, kStarted, 0, 0);

  int code = 0;
  {
    ui::Win32Backend backend;
    the_backend = &backend;
    code = Kelvane(backend);
    the_backend = nullptr;
  }
  DestroyWindow(driver);
  disk::SetDeviceBackend(previous);
  if (!options.startup_time && options.refresh_cost == 0) {
    std::fprintf(out, "closed\t%d\n", code);
    std::fflush(out);
  }
  if (out != stdout) std::fclose(out);
  return code;
}
