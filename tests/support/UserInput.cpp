#include "support/UserInput.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>

#include "platform/QtText.h"

namespace testsupport {

namespace {

// ADD_FAILURE records the failure without returning, so the caller still gets the widget and goes
// on sending events to it.
QWidget* Seen(const platform::TControl& control) {
    QWidget* w = control.Widget();
    if (!w->isVisible()) ADD_FAILURE() << "the user cannot see the control to use it";
    return w;
}

QTreeView* View(const platform::TListView& list) {
    return static_cast<QTreeView*>(Seen(list));
}

// visualRect answers in viewport coordinates, so the point has to be sent to view->viewport() and
// not to the view itself.
QPoint RowCenter(const platform::TListView& list, int row) {
    QTreeView* view = View(list);
    return view->visualRect(view->model()->index(row, 0)).center();
}

// Recurses into submenus and keeps the menu's order. A separator is an action too, so it takes a
// place in the result.
std::vector<MenuEntry> Entries(const QMenu* menu) {
    std::vector<MenuEntry> out;
    for (QAction* action : menu->actions())
        out.push_back({platform::FromQString(action->text()), action->menu() != nullptr
                                                                  ? Entries(action->menu())
                                                                  : std::vector<MenuEntry>{}});
    return out;
}

}  // namespace

// GoogleTest finds this by its name and argument type. An entry File with Open and Quit below it
// prints as "File" {"Open" "Quit" }.
void PrintTo(const MenuEntry& entry, std::ostream* os) {
    *os << '"' << entry.caption << '"';
    if (entry.submenu.empty()) return;
    *os << " {";
    for (const MenuEntry& sub : entry.submenu) {
        PrintTo(sub, os);
        *os << ' ';
    }
    *os << '}';
}

void Click(const platform::TControl& control) {
    QTest::mouseClick(Seen(control), Qt::LeftButton);
}

void PressKey(const platform::TControl& control, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QWidget* w = Seen(control);
    w->setFocus();
    QTest::keyClick(w, key, modifiers);
}

void ClickTab(const platform::TPageControl& pages, int index) {
    QTabBar* bar = static_cast<QTabWidget*>(Seen(pages))->tabBar();
    // tabRect is in the tab bar's own coordinates, so the bar gets the click rather than the
    // QTabWidget around it.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
}

void TypeText(QWidget* into, const QString& text) {
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Press, into, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, into, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

void TypeInto(const platform::TEdit& edit, const std::string& text) {
    auto* line = static_cast<QLineEdit*>(Seen(edit));
    line->setFocus();
    // With everything selected, the first typed character replaces the old text instead of adding
    // to it.
    line->selectAll();
    QTest::keyClicks(line, platform::ToQString(text));
    QTest::keyClick(line, Qt::Key_Return);
}

void StepSpinner(const platform::TUpDown& spinner, bool up) {
    const auto arrows = Seen(spinner)->findChildren<QToolButton*>();
    // Guards the two indexes below. ASSERT_EQ leaves the function on failure, which it can do only
    // because the function returns void.
    ASSERT_EQ(arrows.size(), 2);
    QToolButton* arrow =
        arrows[0]->arrowType() == (up ? Qt::UpArrow : Qt::DownArrow) ? arrows[0] : arrows[1];
    QTest::mouseClick(arrow, Qt::LeftButton);
}

void PickWithMouse(const platform::TComboBox& box, int index) {
    auto* combo = static_cast<QComboBox*>(Seen(box));
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    // The list ignores a release as quick as a double click after it opened.
    QTest::qWait(QApplication::doubleClickInterval() + 20);
    const QPoint at = view->visualRect(view->model()->index(index, 0)).center();
    // The pointer moves first so that the list can highlight the entry under it before the click,
    // as it does for a hand-held mouse.
    QTest::mouseMove(view->viewport(), at);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    if (combo->view()->isVisible()) ADD_FAILURE() << "the drop-down list stayed open";
}

void PickWithKeyboard(const platform::TComboBox& box, int index) {
    auto* combo = static_cast<QComboBox*>(Seen(box));
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_F4);
    QAbstractItemView* view = combo->view();
    if (!view->isVisible()) {
        ADD_FAILURE() << "F4 did not open the drop-down list";
        return;
    }
    // From row 1 to index 3 this sends two Downs, and the loop after it finds nothing to do. From
    // row 2 to index 0 this loop is skipped and the next sends two Ups.
    for (int row = std::max(view->currentIndex().row(), 0); row < index; ++row)
        QTest::keyClick(view, Qt::Key_Down);
    for (int row = view->currentIndex().row(); row > index; --row)
        QTest::keyClick(view, Qt::Key_Up);
    QTest::keyClick(view, Qt::Key_Return);
}

void HighlightAndEscape(const platform::TComboBox& box) {
    auto* combo = static_cast<QComboBox*>(Seen(box));
    combo->showPopup();
    QTest::keyClick(combo->view(), Qt::Key_Down);
    QTest::keyClick(combo->view(), Qt::Key_Escape);
}

void DoubleClickRow(const platform::TListView& list, int row) {
    QTreeView* view = View(list);
    const QPoint at = RowCenter(list, row);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
}

void ClickRow(const platform::TListView& list, int row) {
    QTest::mouseClick(View(list)->viewport(), Qt::LeftButton, {}, RowCenter(list, row));
}

std::vector<MenuEntry> ChooseFromContextMenu(QWidget* over, QPoint at,
                                             const std::vector<std::string>& path) {
    std::vector<MenuEntry> shown;
    bool opened = false;
    // The menu runs its own loop until it closes; it is read and used from inside that loop. The
    // timer goes with this call, so a menu that never opened leaves nothing to fire later.
    QTimer inMenu;
    inMenu.setSingleShot(true);
    QObject::connect(&inMenu, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) return;
        opened = true;
        shown = Entries(menu);
        QAction* chosen = nullptr;
        const QMenu* level = menu;
        for (const std::string& caption : path) {
            chosen = nullptr;
            for (QAction* action : level != nullptr ? level->actions() : QList<QAction*>{})
                if (platform::FromQString(action->text()) == caption) chosen = action;
            if (chosen == nullptr) break;
            level = chosen->menu();
        }
        // As a chosen entry does, the menu closes before the command runs.
        menu->hide();
        if (chosen != nullptr && chosen->menu() == nullptr)
            chosen->trigger();
        else if (!path.empty())
            ADD_FAILURE() << "no menu entry at the path ending in " << path.back();
    });
    inMenu.start(0);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, over->mapToGlobal(at));
    QApplication::sendEvent(over, &event);
    if (!opened) ADD_FAILURE() << "no pop-up menu was shown";
    return shown;
}

std::vector<MenuEntry> ChooseFromContextMenu(const platform::TListView& list, int row,
                                             const std::vector<std::string>& path) {
    QTreeView* view = View(list);
    QWidget* viewport = view->viewport();
    QPoint at =
        row >= 0 ? RowCenter(list, row) : QPoint(viewport->width() / 2, viewport->height() - 2);
    if (row >= 0) QTest::mouseClick(viewport, Qt::RightButton, {}, at);
    return ChooseFromContextMenu(viewport, at, path);
}

std::vector<MenuEntry> ChooseFromContextMenu(const platform::TComboBox& box,
                                             const std::vector<std::string>& path) {
    QWidget* combo = Seen(box);
    return ChooseFromContextMenu(combo, combo->rect().center(), path);
}

std::string ClipboardText() {
    return platform::FromQString(QGuiApplication::clipboard()->text());
}

void Paste(QWidget* into, const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(into, Qt::Key_V, Qt::ControlModifier);
}

QLineEdit* EditOf(const platform::TControl& control) {
    return control.Widget()->findChild<QLineEdit*>();
}

}  // namespace testsupport
