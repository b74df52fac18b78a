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
