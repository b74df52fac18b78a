// The one header of ours that includes <windows.h>: every Win32 source of the
// project includes this, never <windows.h> itself, so that all of them see the
// same slim, Unicode, strictly typed declarations of the same system version,
// with Common Controls 6 and the program's own window messages.
#ifndef KELVANE_PLATFORM_WIN32_WINDOWS_H_
#define KELVANE_PLATFORM_WIN32_WINDOWS_H_

// Windows 10 declarations (per-monitor DPI); the calls that older systems
// lack are looked up at run time. Any other value set before this header (a
// compiler flag, a header included first) is an error, not a quiet mix.
#if defined(_WIN32_WINNT) && _WIN32_WINNT != 0x0A00
#error "_WIN32_WINNT is set to another system version than platform/win32/Windows.h sets"
#endif
#if defined(WINVER) && WINVER != 0x0A00
#error "WINVER is set to another system version than platform/win32/Windows.h sets"
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#ifndef WINVER
#define WINVER 0x0A00
#endif

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX  // MinGW's C++ library defines it already
#define NOMINMAX
#endif
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef STRICT
#define STRICT
#endif

#include <windows.h>

// The resource compiler reads the system's headers for their constants only;
// the controls' declarations and C++ are not for it.
#ifndef RC_INVOKED
#include <commctrl.h>

namespace platform::win32 {

// The program's own window messages, all in one place so that no two share a
// number (WM_APP and up is the program's; the controls use WM_USER and up).
enum TPrivateMessage : UINT {
  kTrayMessage = WM_APP + 1,    // the notification area's callback to the tray window
  kResumeDrawing = WM_APP + 2,  // posted to a list view: the changes of rows are over
};

}  // namespace platform::win32
#endif  // RC_INVOKED

#endif  // KELVANE_PLATFORM_WIN32_WINDOWS_H_
