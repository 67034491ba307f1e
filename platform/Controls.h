// The window's controls: thin classes over Qt Widgets with the operations the window relies on.
// Every text goes in and out as bytes of the active code page. The Qt widgets belong to their Qt
// parents; these wrappers only point at them and are owned by the window class that made them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Classes.h"

class QWidget;

namespace platform {

// Key codes the handlers see, named after the desktop's virtual keys. A key is mapped by its
// name, never by the toolkit's own number for it (Qt's "." is 0x2E, the same number as Delete's
// code here). A key without a name below arrives as VK_OTHER.
inline constexpr int VK_BACK = 8;
inline constexpr int VK_TAB = 9;
inline constexpr int VK_RETURN = 13;
inline constexpr int VK_ESCAPE = 27;
inline constexpr int VK_SPACE = 32;
inline constexpr int VK_PRIOR = 33;
inline constexpr int VK_NEXT = 34;
inline constexpr int VK_END = 35;
inline constexpr int VK_HOME = 36;
inline constexpr int VK_LEFT = 37;
inline constexpr int VK_UP = 38;
inline constexpr int VK_RIGHT = 39;
inline constexpr int VK_DOWN = 40;
inline constexpr int VK_INSERT = 45;
inline constexpr int VK_DELETE = 46;
inline constexpr int VK_DECIMAL = 110;
inline constexpr int VK_OTHER = 255;

struct TAnchors {
    bool Left = true;
    bool Top = true;
    bool Right = false;
    bool Bottom = false;
};

class TWinControl;

class TControl {
public:
    virtual ~TControl();
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;

    // Place in the parent's client area, at the parent's design size.
    void SetBounds(int left, int top, int width, int height);
    // The edges of the parent the control keeps its distance to when the parent is resized.
    void SetAnchors(TAnchors anchors);
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;

    bool Visible() const;  // shown by itself (whether or not its window is on screen)
    void Show();
    void Hide();
    bool Enabled() const;
    void SetEnabled(bool enabled);
    // The tooltip shown while the mouse rests on the control.
    void SetHint(const std::string& hint);
    // What a screen reader calls the control.
    void SetAccessibleName(const std::string& name);
    void SetFocus();
    bool Focused() const;  // holds its window's focus, or will once the window is active

    QWidget* Widget() const { return widget_; }
    // The widgets this control contributes to its window's keyboard focus chain, in order.
    virtual void AppendFocusChain(std::vector<QWidget*>& chain) const;

protected:
    friend class TWinControl;
    TControl(TWinControl* parent, QWidget* widget);

    QWidget* widget_;
    TWinControl* parent_;
};

// A control that holds others and moves them by their anchors when it is resized.
class TWinControl : public TControl {
public:
    ~TWinControl() override;
    // The client size the children's places were designed for.
    void SetDesignClientSize(int width, int height);
    // Keyboard focus order among the given children; a tab control in the list stands for its
    // tab strip followed by its pages' own orders.
    void SetTabOrder(const std::vector<TControl*>& order);
    const std::vector<TControl*>& TabOrder() const { return tabOrder_; }
    // The children are placed for the reference's design size, and follow the reference's size
    // rather than this control's own (a tab page follows its tab control, whose frame and tab
    // strip the toolkit sizes by its style).
    void FollowSizeOf(const TControl* reference);
    // Keeps the window's font for the children.
    QWidget* ClientWidget() const { return client_; }

protected:
    TWinControl(TWinControl* parent, QWidget* widget, QWidget* client = nullptr);

private:
    friend class TControl;
    struct Layout;
    void Anchor(TControl* child, TAnchors anchors);
    void Reflow();

    QWidget* client_;
    std::unique_ptr<Layout> layout_;
    std::vector<TControl*> tabOrder_;
};

class TForm : public TWinControl {
public:
    TForm();
    ~TForm() override;

    void SetCaption(const std::string& caption);
    std::string Caption() const;
    // The outer size, frame included where the desktop draws one: the inside and the frame it
    // was set with, so a size read back is the size set, whenever the desktop told the frame.
    int Width() const;
    int Height() const;
    int ClientWidth() const;
    int ClientHeight() const;
    // Before the window is first shown its frame is not known; the outer size asked for then is
    // reached once it is shown.
    void SetWidth(int width);
    void SetHeight(int height);
    int MinWidth() const;
    int MinHeight() const;
    void SetMinimumSize(int width, int height);
    void SetClientSize(int width, int height);

    void ShowCentered();
    void Close();
    bool IsShown() const;

    // Asked before the window closes; set canClose false to keep it open.
    std::function<void(bool& canClose)> OnCloseQuery;

    // Destroys every widget of the window now; the wrappers must not be used afterwards.
    void DestroyWidgets();

private:
    int FrameWidth() const;
    int FrameHeight() const;
    int pendingWidth_ = 0;
    int pendingHeight_ = 0;
    int frameWidthUsed_ = 0;
    int frameHeightUsed_ = 0;
};

class TTabSheet;

class TPageControl : public TControl {
public:
    explicit TPageControl(TWinControl* parent);
    ~TPageControl() override;
    // The page is owned by the control.
    TTabSheet* AddPage(const std::string& caption);
    int PageCount() const;
    int ActivePageIndex() const;
    // Programmatic: does not ask OnChanging.
    void SetActivePageIndex(int index);
    // A change the user asks for (a click on a tab, the keyboard) is made only when this allows it.
    std::function<void(bool& allowChange)> OnChanging;
    void AppendFocusChain(std::vector<QWidget*>& chain) const override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class TTabSheet : public TWinControl {
public:
    TTabSheet(TWinControl* owner, QWidget* page);
};

class TButton : public TControl {
public:
    TButton(TWinControl* parent, const std::string& caption);
    std::string Caption() const;
    std::function<void()> OnClick;
};

class TLabel : public TControl {
public:
    TLabel(TWinControl* parent, const std::string& caption);
    std::string Caption() const;
    void SetCaption(const std::string& caption);
    // The desktop's link colour with a hand cursor, clickable.
    void SetLinkStyle();
    // The control the label names: its mnemonic focuses it, and a screen reader calls the
    // control by the label's caption.
    void SetFocusControl(TControl* control);
    std::function<void()> OnClick;
};

class TEdit : public TControl {
public:
    TEdit(TWinControl* parent, const std::string& text);
    std::string Text() const;
    void SetText(const std::string& text);
    // When the field is left or Enter is pressed.
    std::function<void()> OnExit;
};

// A spinner attached to an edit box; the edit shows the position.
class TUpDown : public TControl {
public:
    TUpDown(TWinControl* parent, TEdit* associate, int min, int max, int position);
    // The edit's number clamped to the range; a text that is no number gives the last position.
    // The edit is set to the value returned.
    int Position();
    void SetPosition(int position);
    void StepUp();
    void StepDown();

private:
    TEdit* associate_;
    int min_;
    int max_;
    int position_;
};

class TPopupMenu;

class TComboBox : public TControl {
public:
    enum class Style { Editable, DropDownList };
    TComboBox(TWinControl* parent, Style style);
    ~TComboBox() override;

    int Count() const;
    const std::string& Item(int index) const;
    // Objects attached to items are owned by the box and destroyed with their item.
    void Add(std::string text, std::unique_ptr<base::TObject> object = nullptr);
    void Insert(int index, std::string text, std::unique_ptr<base::TObject> object = nullptr);
    void Delete(int index);
    void Move(int from, int to);
    void Clear();
    base::TObject* Object(int index) const;
    void FreeObject(int index);
    // Replaces every item at once (histories can hold very many).
    void SetItems(std::vector<std::string> items);
    std::vector<std::string> Items() const;

    std::string Text() const;
    // Whether Text() holds every character typed: the code page of a locale that is not UTF-8
    // holds few alphabets.
    bool TextFits() const;
    void SetText(const std::string& text);
    int ItemIndex() const;
    // Programmatic: OnClick does not run. -1 selects nothing and shows no text.
    void SetItemIndex(int index);

    // The user picked an entry, with the mouse or the keyboard.
    std::function<void()> OnClick;
    // A key pressed while the box has the focus; set key to 0 to keep it from the box.
    std::function<void(int& key)> OnKeyDown;
    // Shown on a right click (or the menu key) over the box.
    void SetPopupMenu(TPopupMenu* menu);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class TListView : public TControl {
public:
    enum class Selection { Single, Multiple };
    TListView(TWinControl* parent, Selection selection, bool rowSelect, bool hideSelection);
    ~TListView() override;

    // width -1: the column takes the rest of the width.
    void AddColumn(const std::string& caption, int width);

    int Count() const;
    // The new row's index.
    int AddRow(std::string caption, std::vector<std::string> subItems);
    void DeleteRow(int index);
    void Clear();
    const std::string& Caption(int row) const;
    const std::vector<std::string>& SubItems(int row) const;
    std::string SubItem(int row, int index) const;  // "" past the last sub-item
    void SetSubItem(int row, int index, std::string text);

    // A column after the sub-items' that is only shown: no sub-item holds it, so neither the
    // exports nor the stored tables see it. Its index among such columns, from 0.
    int AddShownColumn(const std::string& caption, int width);
    // Its cell's text and tooltip, in UTF-8 (signs such as arrows exist in no code page).
    void SetShownCell(int row, int column, std::string utf8Text, std::string utf8Hint);
    std::string ShownCell(int row, int column) const;
    std::string ShownCellHint(int row, int column) const;

    // Many rows at once: the view is told once at EndUpdate.
    void BeginUpdate();
    void EndUpdate();

    bool Selected(int row) const;
    void SetSelected(int row, bool selected);
    int SelectedIndex() const;  // the first selected row, or -1
    int SelectedCount() const;
    void ClearSelection();
    bool RowFocused(int row) const;
    void SetRowFocused(int row);
    // Scrolls so the row can be seen; a row already partly in view causes no scrolling.
    void MakeVisible(int row);
    bool RowVisible(int row) const;

    void SetPopupMenu(TPopupMenu* menu);
    std::function<void()> OnDblClick;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class TProgressBar : public TControl {
public:
    TProgressBar(TWinControl* parent, int min, int max);
    void SetMax(int max);
    int Position() const;
    void SetPosition(int position);
    void StepBy(int delta);
};

// Calls OnTimer every Interval milliseconds from the event loop while it is enabled.
class TTimer {
public:
    TTimer();
    ~TTimer();
    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;
    void SetInterval(int milliseconds);
    void SetEnabled(bool enabled);
    bool Enabled() const;
    std::function<void()> OnTimer;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class TMemo : public TControl {
public:
    TMemo(TWinControl* parent, const std::string& text);
    // Lines joined by CR LF, no line break after the last.
    std::string Text() const;
    // CR LF, CR alone and LF alone all separate lines; a NUL ends the text.
    void SetText(const std::string& text);
};

class TMenuItem {
public:
    std::string Caption;
    std::function<void()> OnClick;
    TPopupMenu* Submenu = nullptr;
};

class TPopupMenu {
public:
    TPopupMenu();
    ~TPopupMenu();
    TPopupMenu(const TPopupMenu&) = delete;
    TPopupMenu& operator=(const TPopupMenu&) = delete;

    TMenuItem* AddItem(const std::string& caption, std::function<void()> onClick);
    // The submenu is owned by this menu.
    TPopupMenu* AddSubmenu(const std::string& caption);
    const std::vector<std::unique_ptr<TMenuItem>>& MenuItems() const { return items_; }
    void PopupAt(QWidget* over, int x, int y);

private:
    std::vector<std::unique_ptr<TMenuItem>> items_;
    std::vector<std::unique_ptr<TPopupMenu>> submenus_;
};

class TSaveDialog {
public:
    std::string Title;
    std::string Filter;
    std::string DefaultExt;
    std::string FileName;
    // Through the dialog provider; FileName holds the choice.
    bool Execute();
};

// Plain text on the clipboard, from the active code page. "Cannot open clipboard" when the
// desktop has none.
void ClipboardSetText(const std::string& text);

}  // namespace platform
