// The built-in pixel font the icon renderer draws with: the characters a
// decimal number needs ("-" and 0 to 9) in faces of several heights.
//
// The 9-pixel face is drawn by hand for a 16x16 icon: digits are 5 pixels
// wide except "1", which is 3; "-" is 3 wide; neighbouring characters are 1
// pixel apart. Its condensed variant has 4-pixel digits (the same "1" and
// "-"), so that a three-digit number keeps a free column on each side of a
// 16-pixel icon. Taller faces are these two drawn larger, every pixel of the
// 9-pixel face becoming a block of whole pixels (so nothing of a glyph is
// lost and every stroke stays solid), for icons of 20, 24, 32 pixels and more.
#ifndef KELVANE_ICONS_PIXELFONT_H_
#define KELVANE_ICONS_PIXELFONT_H_

#include <string>
#include <string_view>
#include <vector>

namespace raster {

struct TGlyph {
  int Width = 0;
  // Height rows of Width characters each, '#' for an ink pixel.
  std::vector<std::string> Rows;
  bool Ink(int x, int y) const {
    return Rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#';
  }
};

class TPixelFont {
 public:
  static constexpr int kHeight = 9;  // the hand-drawn faces' cell height, no leading
  static constexpr int kGap = 1;     // their blank columns between two characters
  static constexpr int kMaxHeight = 72;

  // A face `height` pixels high (kHeight to kMaxHeight; nearer of the two
  // otherwise), condensed or not.
  TPixelFont(int height, bool condensed);

  int Height() const { return height_; }
  int Gap() const { return gap_; }
  bool Condensed() const { return condensed_; }
  // The glyph of `c`; a character the font lacks gets a hollow box.
  const TGlyph& Glyph(char c) const;
  bool HasGlyph(char c) const;
  // Width of `text` on one line: the glyphs and the gaps between them, no
  // trailing gap, so the ink spans exactly this many columns.
  int TextWidth(std::string_view text) const;

 private:
  int height_;
  int gap_;
  bool condensed_;
  TGlyph minus_, missing_;
  TGlyph digits_[10];
};

// The 9-pixel face, not condensed (a stock object: never created or deleted).
const TPixelFont& DefaultPixelFont();
// The face of `height` pixels (see TPixelFont), made once and kept.
const TPixelFont& PixelFace(int height, bool condensed);

}  // namespace raster

#endif  // KELVANE_ICONS_PIXELFONT_H_
