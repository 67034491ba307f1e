// Pop-up menus and the clipboard.
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QWidget>

#include "platform/Controls.h"
#include "platform/QtText.h"

namespace platform {

// ---- TPopupMenu, clipboard ---------------------------------------------------------------------

TPopupMenu::TPopupMenu() = default;
TPopupMenu::~TPopupMenu() = default;

// The item lives on the heap, so the returned pointer stays good while items_ grows; the menu
// keeps ownership.
TMenuItem* TPopupMenu::AddItem(const std::string& caption, std::function<void()> onClick) {
    auto item = std::make_unique<TMenuItem>();
    item->Caption = caption;
    item->OnClick = std::move(onClick);
    items_.push_back(std::move(item));
    return items_.back().get();
}

// The new menu is owned by submenus_, and its item holds a plain pointer to it. The item gets no
// click handler of its own.
TPopupMenu* TPopupMenu::AddSubmenu(const std::string& caption) {
    submenus_.push_back(std::make_unique<TPopupMenu>());
    TMenuItem* item = AddItem(caption, nullptr);
    item->Submenu = submenus_.back().get();
    return item->Submenu;
}

namespace {

void FillMenu(QMenu* into, const std::vector<std::unique_ptr<TMenuItem>>& items) {
    for (const auto& item : items) {
        if (item->Submenu != nullptr) {
            QMenu* sub = into->addMenu(ToQString(item->Caption));
            FillMenu(sub, item->Submenu->MenuItems());
        } else {
            // The handler is looked up at the click, through a plain pointer, so the item must
            // outlive the QMenu.
            TMenuItem* raw = item.get();
            QObject::connect(into->addAction(ToQString(item->Caption)), &QAction::triggered, into,
                             [raw] {
                                 if (raw->OnClick) raw->OnClick();
                             });
        }
    }
}

}  // namespace

void TPopupMenu::PopupAt(QWidget* over, int x, int y) {
    QMenu menu(over);
    FillMenu(&menu, items_);
    // Blocks until the menu closes, which keeps the local QMenu alive while a click is handled.
    menu.exec(over->mapToGlobal(QPoint(x, y)));
}

void ClipboardSetText(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) throw base::EPlatformError("Cannot open clipboard");
    clipboard->setText(ToQString(text));
}

}  // namespace platform
