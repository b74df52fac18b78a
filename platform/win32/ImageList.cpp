// The image list: a real image list of the component's size with masks,
// holding a copy of every icon the component holds, at the same index.
#include "platform/ui/ImageList.h"

#include "platform/win32/ControlPeer.h"

namespace ui {
namespace {

class ImageListPeer : public Win32Peer {
 public:
  ImageListPeer(Win32Backend& backend, TImageList& list) : backend_(backend), list_(list) {
    handle_ = ImageList_Create(list_.Width, list_.Height, ILC_COLOR32 | ILC_MASK, 0, 16);
    Sync(0);
  }
  ~ImageListPeer() override {
    if (handle_ != nullptr) ImageList_Destroy(handle_);
  }
  HIMAGELIST List() const { return handle_; }

  void Update(Aspect what, int index) override {
    if (what == Aspect::Items) Sync(index < 0 ? 0 : index);
  }

 private:
  // The system's list only appends and replaces: from `first` on, every entry
  // is put again.
  void Sync(int first) {
    if (handle_ == nullptr) return;
    while (ImageList_GetImageCount(handle_) > first)
      ImageList_Remove(handle_, ImageList_GetImageCount(handle_) - 1);
    for (int i = first; i < list_.Count(); ++i) {
      TIcon icon;
      list_.GetIcon(i, icon);
      const TIconImage* image = icon.Handle();
      // The cells of a strip, all of them in order from here: its two bitmaps
      // in one ImageList_Add.
      const int cells = AddStrip(i);
      if (cells > 0) {
        i += cells - 1;
        continue;
      }
      if (image != nullptr && image->Native) {
        // The system's own icon: the list copies it, no copy of ours needed.
        ImageList_ReplaceIcon(handle_, -1, static_cast<::HICON>(image->Native.get()));
        continue;
      }
      ::HICON h = Win32Backend::ToHICON(image);
      if (h == nullptr) {
        // An empty entry keeps its place: a fully transparent image.
        TIconImage blank;
        blank.Width = list_.Width;
        blank.Height = list_.Height;
        blank.Color.assign(static_cast<std::size_t>(blank.Width * blank.Height), 0);
        blank.Mask.assign(
            static_cast<std::size_t>(TIconImage::MaskStride(blank.Width) * blank.Height), 0xFF);
        h = Win32Backend::ToHICON(&blank);
      }
      ImageList_ReplaceIcon(handle_, -1, h);  // the list keeps its own copy
      DestroyIcon(h);
    }
  }

  // When entry `index` is the first cell of a strip the system drew (it has
  // the system's icon) and the entries from there on are all its cells in
  // order, each of the list's size: adds the strip's images at once and
  // gives the number of entries added; otherwise 0.
  int AddStrip(int index) {
    TIcon icon;
    list_.GetIcon(index, icon);
    const TIconImage* image = icon.Handle();
    if (image == nullptr || image->Strip == nullptr || image->StripCell != 0) return 0;
    const TIconImage& strip = *image->Strip;
    if (!strip.Native || strip.Height != list_.Height || list_.Width <= 0 ||
        strip.Width % list_.Width != 0)
      return 0;
    const int cells = strip.Width / list_.Width;
    if (index + cells > list_.Count()) return 0;
    for (int k = 1; k < cells; ++k) {
      TIcon cell;
      list_.GetIcon(index + k, cell);
      if (cell.Handle() == nullptr || cell.Handle()->Strip != image->Strip ||
          cell.Handle()->StripCell != k || cell.Handle()->Width != list_.Width)
        return 0;
    }
    ICONINFO info{};
    if (!GetIconInfo(static_cast<::HICON>(strip.Native.get()), &info)) return 0;
    const int added = ImageList_Add(handle_, info.hbmColor, info.hbmMask);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    if (added < 0) return 0;
    return cells;
  }

  Win32Backend& backend_;
  TImageList& list_;
  HIMAGELIST handle_ = nullptr;
};

}  // namespace

std::unique_ptr<Win32Peer> MakeImageListPeer(Win32Backend& backend, TImageList& list) {
  return std::make_unique<ImageListPeer>(backend, list);
}

HIMAGELIST Win32Backend::ImageListHandle(const TImageList& list) const {
  const auto* peer = dynamic_cast<const ImageListPeer*>(list.GetPeer());
  return peer != nullptr ? peer->List() : nullptr;
}

}  // namespace ui
