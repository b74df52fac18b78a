// The raster layer of icons/Raster.h on the Windows drawing calls (GDI): every
// raster call is the system call of that name, its handles are the system's,
// and an icon is a real HICON, held in ui::TIconImage::Native (destroyed with
// DestroyIcon when the last copy of the image goes) with its pixels read back
// into Color and Mask for the portable code that looks at them.
//
// It lives here, not in icons/, because it is a Windows source: icons/ is the
// portable core and includes no system header.
#ifndef KELVANE_PLATFORM_WIN32_GDIRASTER_H_
#define KELVANE_PLATFORM_WIN32_GDIRASTER_H_

#include <functional>

#include "icons/Raster.h"
#include "platform/win32/Windows.h"

namespace platform::win32 {

// Sees the record the layer hands to CreateIconIndirect, just before the
// call; for tests (the system reports a read-back icon's hot spot its own
// way, so what was passed in can only be seen here). Empty: none.
using TCreateIconObserver = std::function<void(const ICONINFO&)>;
TCreateIconObserver SetCreateIconObserver(TCreateIconObserver observer);

// The system's handle behind a raster handle, and back.
inline ::HDC ToSystem(raster::HDC dc) {
  return reinterpret_cast<::HDC>(dc);
}
inline ::HBITMAP ToSystem(raster::HBITMAP bitmap) {
  return reinterpret_cast<::HBITMAP>(bitmap);
}

// Reads an icon's two images back as a portable image (Color and Mask, the
// size, fIcon); the hot spot is left at 0. Null when the system cannot.
ui::HICON ReadBackIcon(::HICON icon);

}  // namespace platform::win32

#endif  // KELVANE_PLATFORM_WIN32_GDIRASTER_H_
