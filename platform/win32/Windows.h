// The one header of ours that includes <windows.h>: every Win32 source of the
// project includes this, never <windows.h> itself, so that all of them see the
// same slim, Unicode, strictly typed declarations.
#ifndef KELVANE_PLATFORM_WIN32_WINDOWS_H_
#define KELVANE_PLATFORM_WIN32_WINDOWS_H_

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

#endif  // KELVANE_PLATFORM_WIN32_WINDOWS_H_
