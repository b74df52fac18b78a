/*
 * Keeps each entry as its own shared image, so handing an icon in or out copies the image and the
 * caller's icon object stays independent of the list.
 */
#include "platform/ui/ImageList.h"

namespace ui {

void TImageList::InsertIcon(int index, const TIcon& icon) {
  if (index < 0 || index > Count()) throw EComponentError("List index out of bounds");
  std::shared_ptr<const TIconImage> copy;
  // An empty icon stores a null entry.
  if (!icon.Empty()) copy = std::make_shared<const TIconImage>(*icon.Handle());
  images_.insert(images_.begin() + index, std::move(copy));
  Changed(Aspect::Items, index);
}

void TImageList::AddIcons(std::vector<HICON> icons) {
  if (icons.empty()) return;
  const int first = Count();
  for (HICON& icon : icons) images_.push_back(std::shared_ptr<const TIconImage>(std::move(icon)));
  // One notification names the first new index, so a backend can take consecutive strip cells
  // together.
  Changed(Aspect::Items, first);
}

void TImageList::GetIcon(int index, TIcon& icon) const {
  if (index < 0 || index >= Count() || images_[static_cast<std::size_t>(index)] == nullptr) {
    icon.Clear();
    return;
  }
  // The caller gets its own copy, so it can free or replace it freely.
  icon.SetHandle(std::make_unique<TIconImage>(*images_[static_cast<std::size_t>(index)]));
}

}  // namespace ui
