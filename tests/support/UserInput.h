// The user's mouse and keys on the window's real widgets, through Qt Test: what a test drives
// here runs through the same Qt signals and event filters a person's click or key does.
#pragma once

#include <QPoint>
#include <QString>
#include <Qt>
#include <ostream>
#include <string>
#include <vector>

#include "platform/Controls.h"

class QLineEdit;
class QWidget;

namespace testsupport {

// A left click in the middle of the control; a control the user cannot see is a test failure.
void Click(const platform::TControl& control);
// A key pressed and released while the control has the focus.
void PressKey(const platform::TControl& control, Qt::Key key,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// A click on the tab strip's tab.
void ClickTab(const platform::TPageControl& pages, int index);
// Each character as a key press that carries it, as a keyboard layout of its alphabet (or an input
// method's commit) sends it: QTest::keyClicks knows only the keys of a Latin keyboard.
void TypeText(QWidget* into, const QString& text);
// The edit's text selected, typed over and confirmed with Enter.
void TypeInto(const platform::TEdit& edit, const std::string& text);
// A click on the spinner's upper or lower arrow.
void StepSpinner(const platform::TUpDown& spinner, bool up);
// Opens the drop-down list and clicks its entry.
void PickWithMouse(const platform::TComboBox& box, int index);
// Opens the drop-down list with F4, moves to the entry with the arrow keys and chooses it with
// Enter; choosing the entry already shown shows it again, as on the desktop.
void PickWithKeyboard(const platform::TComboBox& box, int index);
// Opens the drop-down list, moves the highlight down one entry and closes it with Escape.
void HighlightAndEscape(const platform::TComboBox& box);
// A double click on the row's first column.
void DoubleClickRow(const platform::TListView& list, int row);
// A left click on the row, selecting it as the list's own click does.
void ClickRow(const platform::TListView& list, int row);

// One entry of a pop-up menu as the program built it: its caption and its submenu's entries.
struct MenuEntry {
    std::string caption;
    std::vector<MenuEntry> submenu;
    bool operator==(const MenuEntry&) const = default;
};
// "caption" or "caption {entries}", for readable failures.
void PrintTo(const MenuEntry& entry, std::ostream* os);

// Asks for the list's context menu over the row (-1: over no row), as a right click does, and
// chooses the entry at path ({"Export", "File..."}); an empty path closes it unchosen. Returns
// the menu as it was shown; a missing entry is a test failure.
std::vector<MenuEntry> ChooseFromContextMenu(const platform::TListView& list, int row,
                                             const std::vector<std::string>& path);

// The same over any widget, at a point of it (a widget the window module does not wrap).
std::vector<MenuEntry> ChooseFromContextMenu(QWidget* over, QPoint at,
                                             const std::vector<std::string>& path);
// The same over a combo box.
std::vector<MenuEntry> ChooseFromContextMenu(const platform::TComboBox& box,
                                             const std::vector<std::string>& path);

// The clipboard's plain text in the active code page.
std::string ClipboardText();

// Puts text on the clipboard and pastes it into the widget with Ctrl+V, as a user's paste.
void Paste(QWidget* into, const QString& text);
// The line edit inside a control (an edit box or a combo box's edit field).
QLineEdit* EditOf(const platform::TControl& control);

}  // namespace testsupport
