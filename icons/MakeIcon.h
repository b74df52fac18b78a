// The temperature icon renderer: a number as coloured digits on a transparent
// square icon, blue up to 50, yellow from 51 to 60, red from 61, each digit
// ringed by a one-pixel edge in black or white, whichever stands further from
// the digit colour, so that the number reads on a dark and a light panel.
#ifndef KELVANE_ICONS_MAKEICON_H_
#define KELVANE_ICONS_MAKEICON_H_

#include <vector>

#include "icons/Raster.h"
#include "platform/ui/Icon.h"

// A new icon of `Size` x `Size` pixels the caller owns (16 unless given: the
// notification area's icon at 96 dpi); null for a size below 1. Its AtSize
// draws the same number at another size. Keeps nothing between calls.
ui::HICON CreateTemperatureIcon(int Value, int Size = 16);

// The icons of First to Last (at most 2^20 of them) drawn at once, side by
// side into one strip (one pair of device contexts, bitmaps and icon for
// all), then cut: each entry has the pixels CreateTemperatureIcon gives its
// number when the text fits the square with its edge (every number from -99
// to 999 at 16 pixels and more; a number too wide is cut at its cell's sides
// and its edge may reach one column into the next cells), holds the strip
// and its cell for a platform list that takes the strip whole, and AtSize.
// Empty when nothing can be drawn.
std::vector<ui::HICON> CreateTemperatureIconStrip(int First, int Last, int Size = 16);

// The colours the icon of `Value` is drawn in.
raster::COLORREF TemperatureDigitColor(int Value);
raster::COLORREF TemperatureEdgeColor(int Value);

#endif  // KELVANE_ICONS_MAKEICON_H_
