#include "platform/dropdown_list.h"

#include <algorithm>
#include <utility>

#include "platform/layout.h"

namespace fw {

namespace {

constexpr float kPad = 8;        // the list's backing around the rows
constexpr float kGap = 8;        // between the button and the list
constexpr float kMargin = 20;    // the list keeps this far from the screen's edges
constexpr float kBarWidth = 10;  // the scroll bar, when the rows scroll

// Keeps the rows inside their view however drags, the wheel and inertia moved them, and the bar
// beside them where they are. It runs after its parent's scroll inertia, so nothing is drawn
// past the ends.
class ListRows : public Component {
 public:
  Element* bar = nullptr;
  void Update(float) override { Clamp(); }
  void Clamp() {
    Element& rows = element();
    Element* view = rows.parent();
    if (!view) return;
    const float visible = view->size.y - 2 * kPad;
    const float lowest = std::min(0.0f, visible - rows.size.y);
    float y = std::clamp(rows.position.y - kPad, lowest, 0.0f);
    if (rows.position.y != y + kPad) {
      rows.position.y = y + kPad;
      if (view->scroll) view->scroll->StopMovement();
    }
    if (bar && rows.size.y > 0) {
      bar->size.y = std::max(24.0f, visible * visible / rows.size.y);
      const float travel = visible - bar->size.y;
      bar->position.y = kPad + (lowest < 0 ? travel * (y / lowest) : 0);
    }
  }
};

}  // namespace

Element& AddDropdown(Element& parent, const std::string& name, Vec2 position, Vec2 size, DropdownStyle style) {
  Element& button = AddButton(parent, name, "", position, size, style.fontSize, style.button);
  button.Child(0)->text->color = style.caption;
  button.dropdown.emplace();

  // The list waits under its button, hidden; opening moves it over the whole screen.
  Element& list = AddPanel(button, name + "List", {0, 0}, kReferenceSize, style.shade);
  Element& view = AddPanel(list, name + "Scroll", {0, 0}, {0, 0}, style.list);
  ScrollView& scroll = view.scroll.emplace();
  scroll.horizontal = false;
  scroll.content = "Rows";
  Element& rows = view.AddChild("Rows");
  Element& bar = AddPanel(view, "Bar", {0, kPad}, {kBarWidth, 0}, style.rowText);
  bar.picture->color.a = 0.45f;
  rows.AddComponent<ListRows>().bar = &bar;
  list.SetActive(false);

  DropdownList& control = button.AddComponent<DropdownList>();
  control.style = std::move(style);
  DropdownList* self = &control;
  button.button->AddListener([self] { self->Open(); });
  // A tap beside the rows closes the list. The list outlives its button by a frame at most (the
  // button's end destroys it), so the handle tells whether the control is still there.
  ElementHandle owner = button.handle();
  auto close = [self, owner] {
    if (Element* e = owner.Get(); e && !e->IsBeingDestroyed()) self->Close();
  };
  list.EnsureButton().AddListener(close);
  list.onBack = close;
  return button;
}

Element* DropdownList::Rows() const {
  Element* list = list_.Get();
  return list ? list->Find(element().name() + "Scroll/Rows") : nullptr;
}

bool DropdownList::IsOpen() const {
  Element* list = list_.Get();
  return list && list->activeSelf();
}

std::string DropdownList::Caption() const {
  const Dropdown* d = element().dropdown ? &*element().dropdown : nullptr;
  std::string entry = d && d->Value() >= 0 && d->Value() < static_cast<int>(d->options.size())
                          ? d->options[static_cast<std::size_t>(d->Value())]
                          : "—";
  std::string caption = style.prefix.empty() ? entry : style.prefix + " " + entry;
  // The sign that the button opens a list, while there is one to open.
  if (d && !d->options.empty()) caption += " ▾";
  return caption;
}

void DropdownList::Update(float) {
  Element* label = element().Child(0);
  if (label && label->text && label->text->text != Caption()) label->text->text = Caption();
  // Entries changed under an open list: its rows no longer say what they pick.
  if (IsOpen())
    if (Element* rows = Rows();
        !rows || !element().dropdown || rows->ChildCount() != element().dropdown->options.size())
      Close();
}

void DropdownList::Open() {
  Element& owner = element();
  if (!owner.dropdown || owner.dropdown->options.empty() || IsOpen()) return;
  if (!list_)
    if (Element* found = owner.Find(owner.name() + "List")) list_ = found->handle();
  Element* list = list_.Get();
  Element* view = list ? list->Find(owner.name() + "Scroll") : nullptr;
  Element* rows = view ? view->Find("Rows") : nullptr;
  if (!rows) return;
  const Dropdown& d = *owner.dropdown;
  const int count = static_cast<int>(d.options.size());

  // Over everything else on the screen.
  Element* root = owner.Root();
  if (list->parent() != root) list->SetParent(*root);
  list->SetSiblingIndex(static_cast<int>(root->ChildCount()) - 1);
  list->position = {0, 0};
  list->size = kReferenceSize;

  const Rect at = owner.WorldRect();
  const bool scrolls = count > style.visibleRows;
  const float width = style.listWidth > 0 ? style.listWidth : at.w;
  const float height = static_cast<float>(std::min(count, std::max(1, style.visibleRows))) * style.rowHeight + 2 * kPad;
  float x = std::clamp(at.x + at.w - width, kMargin, kReferenceSize.x - kMargin - width);
  float y = at.y + at.h + kGap;
  if (y + height > kReferenceSize.y - kMargin) y = std::max(kMargin, at.y - kGap - height);
  view->position = {x, y};
  view->size = {width, height};
  if (view->scroll) {
    view->scroll->StopMovement();
    view->scroll->offset = {};
  }

  // The rows, made anew for the entries there are now.
  while (rows->ChildCount() > 0) DestroyImmediate(rows->Child(rows->ChildCount() - 1));
  const float rowWidth = width - 2 * kPad - (scrolls ? kBarWidth + kPad : 0);
  rows->position = {kPad, kPad};
  rows->size = {rowWidth, static_cast<float>(count) * style.rowHeight};
  for (int i = 0; i < count; ++i) {
    Element& row = AddPanel(*rows, owner.name() + "Option" + std::to_string(i),
                            {0, static_cast<float>(i) * style.rowHeight}, {rowWidth, style.rowHeight - 4}, style.row);
    const std::string& entry = d.options[static_cast<std::size_t>(i)];
    Element& caption = AddLabel(row, "Label", style.prefix.empty() ? entry : style.prefix + " " + entry, {24, 0},
                                {rowWidth - 48, style.rowHeight - 4}, style.fontSize, style.rowText);
    caption.text->marginTop = std::max(0.0f, (style.rowHeight - 4 - style.fontSize * 1.25f) / 2);
    DropdownList* self = this;
    row.EnsureButton().AddListener([self, i] { self->Pick(i); });
    if (decorateRow) decorateRow(row, i);
  }
  if (Element* bar = view->Find("Bar")) {
    bar->position.x = width - kPad - kBarWidth;
    bar->SetActive(scrolls);
  }
  list->SetActive(true);
  highlighted_ = std::clamp(d.Value(), 0, count - 1);
  ShowHighlighted();
  keys_.Remove();
  keys_ = Runtime::Current().AddPoller([this] { Keys(); });
}

void DropdownList::Close() {
  keys_.Remove();
  if (Element* list = list_.Get()) list->SetActive(false);
}

void DropdownList::OnDestroy() {
  keys_.Remove();
  // The list left its button for the screen's root: it goes with its button.
  if (Element* list = list_.Get(); list && list->parent() != &element() && !list->pendingDestroy) Destroy(list);
}

void DropdownList::Pick(int index) {
  Element& owner = element();
  if (owner.dropdown && index >= 0 && index < static_cast<int>(owner.dropdown->options.size()))
    owner.dropdown->SetValue(index);
  Close();
}

void DropdownList::Highlight(int index) {
  Element* rows = Rows();
  if (!rows || rows->ChildCount() == 0) return;
  highlighted_ = std::clamp(index, 0, static_cast<int>(rows->ChildCount()) - 1);
  ShowHighlighted();
}

// The highlighted row stands out and is scrolled into the view.
void DropdownList::ShowHighlighted() {
  Element* rows = Rows();
  if (!rows) return;
  const int value = element().dropdown ? element().dropdown->Value() : -1;
  for (std::size_t i = 0; i < rows->ChildCount(); ++i) {
    Element& row = *rows->Child(i);
    const int index = static_cast<int>(i);
    row.picture->color = index == highlighted_ ? style.highlighted : index == value ? style.chosen : style.row;
    if (Element* label = row.Find("Label"); label && label->text)
      label->text->color = index == highlighted_ ? style.highlightedText : style.rowText;
  }
  Element* view = rows->parent();
  if (!view || highlighted_ < 0) return;
  const float visible = view->size.y - 2 * kPad;
  const float top = static_cast<float>(highlighted_) * style.rowHeight;
  float y = rows->position.y - kPad;  // <= 0: how far the rows are scrolled up
  if (top + y < 0) y = -top;
  if (top + style.rowHeight + y > visible) y = visible - top - style.rowHeight;
  rows->position.y = y + kPad;
  if (auto* clamp = rows->GetComponent<ListRows>()) clamp->Clamp();
}

void DropdownList::Keys() {
  Element& owner = element();
  if (!IsOpen()) return;
  if (!owner.ActiveInHierarchy() || owner.IsBeingDestroyed()) {
    Close();
    return;
  }
  Keyboard& keys = Runtime::Current().keyboard;
  auto take = [&keys](const char* key) {
    if (!keys.GetKeyDown(key)) return false;
    keys.Consume(key);
    return true;
  };
  const int count = owner.dropdown ? static_cast<int>(owner.dropdown->options.size()) : 0;
  if (take("escape")) {
    Close();
    return;
  }
  if (take("down")) Highlight(highlighted_ + 1);
  if (take("up")) Highlight(highlighted_ - 1);
  if (take("home")) Highlight(0);
  if (take("end")) Highlight(count - 1);
  if (take("return") || take("space")) Pick(highlighted_);
}

}  // namespace fw
