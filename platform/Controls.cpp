/*
 * Wraps Qt widgets in control classes that hand user actions to callbacks such as OnClick. A
 * control holds a raw widget_ pointer, while the widgets belong to Qt's parent tree, which TForm
 * deletes in DestroyWidgets. A container records the bounds and anchors of its children and places
 * them again whenever its client area is resized. Lists and combo boxes keep their items in a Qt
 * model and change them between the model's notifications, so that the view stays in step. Where
 * Qt has no fitting signal, an EventHook filter on the widget calls back into the control.
 */
#include "platform/Controls.h"

#include <QAbstractItemView>
#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/Dialogs.h"
#include "platform/QtText.h"

namespace platform {

namespace {

// Calls a function for one event type of one object.
class EventHook : public QObject {
public:
    // The target becomes the hook's parent, so a hook made with new is freed along with the
    // widget. If fn returns true the event stops here; false passes it on to the target.
    EventHook(QObject* target, std::function<bool(QEvent*)> fn)
        : QObject(target), fn_(std::move(fn)) {
        target->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override { return fn_(event); }

private:
    std::function<bool(QEvent*)> fn_;
};

}  // namespace

// ---- TControl ----------------------------------------------------------------------------------

TControl::TControl(TWinControl* parent, QWidget* widget) : widget_(widget), parent_(parent) {}

TControl::~TControl() = default;

// The bounds are in design coordinates. Anchoring again with a default TAnchors replaces anchors
// set earlier, so SetAnchors has to come after SetBounds.
void TControl::SetBounds(int left, int top, int width, int height) {
    widget_->setGeometry(left, top, width, height);
    if (parent_ != nullptr) parent_->Anchor(this, TAnchors{});
}

void TControl::SetAnchors(TAnchors anchors) {
    if (parent_ != nullptr) parent_->Anchor(this, anchors);
}

int TControl::Left() const {
    return widget_->x();
}
int TControl::Top() const {
    return widget_->y();
}
int TControl::Width() const {
    return widget_->width();
}
int TControl::Height() const {
    return widget_->height();
}
bool TControl::Visible() const {
    // isHidden looks at the control's own state, so a control on a form that is not shown yet
    // still counts as visible.
    return !widget_->isHidden();
}
void TControl::Show() {
    widget_->show();
}
void TControl::Hide() {
    widget_->hide();
}
bool TControl::Enabled() const {
    return widget_->isEnabled();
}
void TControl::SetEnabled(bool enabled) {
    widget_->setEnabled(enabled);
}
void TControl::SetFocus() {
    widget_->setFocus(Qt::OtherFocusReason);
}

bool TControl::Focused() const {
    // focusWidget is the child that holds the focus within the window, even while another window
    // is active. The focus may also sit in an inner widget, hence the check for descendants.
    QWidget* focus = widget_->window()->focusWidget();
    return focus != nullptr && (focus == widget_ || widget_->isAncestorOf(focus));
}

// ---- TWinControl: anchors ----------------------------------------------------------------------

struct TWinControl::Layout {
    // design is the child's place in a client area of designSize. The control is not owned and
    // entries are not removed here, so a child has to stay valid for as long as its container can
    // reflow.
    struct Entry {
        TControl* control;
        QRect design;
        TAnchors anchors;
    };
    QSize designSize;
    std::vector<Entry> entries;
};

TWinControl::TWinControl(TWinControl* parent, QWidget* widget, QWidget* client)
    : TControl(parent, widget),
      client_(client != nullptr ? client : widget),
      layout_(std::make_unique<Layout>()) {
    // The widget already has its new size when the resize event arrives, so Reflow can read it.
    // Returning false lets the client handle the event as well.
    new EventHook(client_, [this](QEvent* event) {
        if (event->type() == QEvent::Resize) Reflow();
        return false;
    });
}

TWinControl::~TWinControl() = default;

void TWinControl::SetDesignClientSize(int width, int height) {
    // Only stores the size; the children are placed at the next Anchor call or resize.
    layout_->designSize = QSize(width, height);
}

void TWinControl::SetTabOrder(const std::vector<TControl*>& order) {
    for (std::size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1]->Widget(), order[i]->Widget());
}

void TWinControl::Anchor(TControl* child, TAnchors anchors) {
    auto& entries = layout_->entries;
    // A child has one entry: anchoring it again overwrites that entry, with the current geometry
    // taken as its new design.
    auto it = std::find_if(entries.begin(), entries.end(),
                           [child](const Layout::Entry& e) { return e.control == child; });
    if (it == entries.end()) {
        entries.push_back({child, child->Widget()->geometry(), anchors});
    } else {
        it->anchors = anchors;
        it->design = child->Widget()->geometry();
    }
    Reflow();
}

void TWinControl::Reflow() {
    const QSize design = layout_->designSize;
    if (!design.isValid()) return;
    // Each pass starts from the design bounds, so repeated resizes do not add up. With a design
    // width of 400 and a client width of 500, dw is 100: a child at left 300 anchored only to the
    // right moves to 400, and one 200 wide anchored on both sides grows to 300.
    const int dw = client_->width() - design.width();
    const int dh = client_->height() - design.height();
    for (const auto& e : layout_->entries) {
        QRect r = e.design;
        if (e.anchors.Right) {
            if (e.anchors.Left)
                r.setWidth(std::max(0, r.width() + dw));
            else
                r.moveLeft(r.left() + dw);
        }
        if (e.anchors.Bottom) {
            if (e.anchors.Top)
                r.setHeight(std::max(0, r.height() + dh));
            else
                r.moveTop(r.top() + dh);
        }
        e.control->Widget()->setGeometry(r);
    }
}

// ---- TForm -------------------------------------------------------------------------------------

namespace {

class FormWidget : public QWidget {
public:
    std::function<void(bool&)>* closeQuery = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override {
        // Without a handler the close goes ahead. A handler refuses it by setting the flag to
        // false, and the ignored event leaves the window open.
        bool canClose = true;
        if (closeQuery != nullptr && *closeQuery) (*closeQuery)(canClose);
        if (canClose)
            event->accept();
        else
            event->ignore();
    }
};

}  // namespace

TForm::TForm() : TWinControl(nullptr, new FormWidget) {
    // The address of the member is stored, not a copy, so a handler assigned to OnCloseQuery later
    // takes effect.
    static_cast<FormWidget*>(widget_)->closeQuery = &OnCloseQuery;
    // The places were designed for a small UI font; keep the desktop's face at that size.
    QFont font = QApplication::font();
    font.setPixelSize(11);
    widget_->setFont(font);
}

TForm::~TForm() {
    DestroyWidgets();
}

void TForm::DestroyWidgets() {
    // May be called more than once: the pointer is null after the first call. Deleting the form's
    // widget also deletes its child widgets, so the controls on the form must not touch theirs
    // afterwards.
    if (widget_ == nullptr) return;
    static_cast<FormWidget*>(widget_)->closeQuery = nullptr;
    delete widget_;
    widget_ = nullptr;
}

void TForm::SetCaption(const std::string& caption) {
    widget_->setWindowTitle(ToQString(caption));
}
std::string TForm::Caption() const {
    return FromQString(widget_->windowTitle());
}

int TForm::FrameWidth() const {
    // What the window frame adds to the client width; zero as long as the window system has given
    // no frame.
    return widget_->frameGeometry().width() - widget_->width();
}
int TForm::FrameHeight() const {
    return widget_->frameGeometry().height() - widget_->height();
}
int TForm::Width() const {
    return pendingWidth_ > 0 ? pendingWidth_ : widget_->frameGeometry().width();
}
int TForm::Height() const {
    return pendingHeight_ > 0 ? pendingHeight_ : widget_->frameGeometry().height();
}
int TForm::ClientWidth() const {
    return widget_->width();
}
int TForm::ClientHeight() const {
    return widget_->height();
}

void TForm::SetWidth(int width) {
    // width is the outer width. Before the form is shown the frame may still count as zero, so the
    // request is also kept for ShowCentered to repeat. With a frame 16 wide, SetWidth(400) gives a
    // client width of 384, or the minimum width if that is larger.
    if (!widget_->isVisible()) pendingWidth_ = width;
    widget_->resize(std::max(width - FrameWidth(), widget_->minimumWidth()), widget_->height());
}

void TForm::SetHeight(int height) {
    if (!widget_->isVisible()) pendingHeight_ = height;
    widget_->resize(widget_->width(), std::max(height - FrameHeight(), widget_->minimumHeight()));
}

int TForm::MinWidth() const {
    return widget_->minimumWidth();
}
int TForm::MinHeight() const {
    return widget_->minimumHeight();
}
void TForm::SetMinimumSize(int width, int height) {
    widget_->setMinimumSize(width, height);
}
void TForm::SetClientSize(int width, int height) {
    // Sets the inner size directly. An outer size still pending from SetWidth or SetHeight is
    // applied later by ShowCentered and wins over it.
    widget_->resize(width, height);
}

void TForm::ShowCentered() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        QRect frame = widget_->frameGeometry();
        frame.moveCenter(area.center());
        widget_->move(frame.topLeft());
    }
    widget_->show();
    // Now the frame is known: reach the outer size asked for before.
    const int width = pendingWidth_, height = pendingHeight_;
    // Cleared first, or Width and Height would go on answering with the old request after the form
    // is shown.
    pendingWidth_ = pendingHeight_ = 0;
    if (width > 0) SetWidth(width);
    if (height > 0) SetHeight(height);
}

void TForm::Close() {
    // Goes through closeEvent, so OnCloseQuery is asked and may keep the form open.
    widget_->close();
}
bool TForm::IsShown() const {
    return widget_ != nullptr && widget_->isVisible();
}

// ---- TPageControl ------------------------------------------------------------------------------

struct TPageControl::Impl {
    QTabWidget* tabs = nullptr;
    std::vector<std::unique_ptr<TTabSheet>> pages;
    // The last page that was accepted; a refused change returns to it.
    int shown = 0;
    // Set while the code itself changes the tab, so that the currentChanged handler leaves
    // OnChanging out.
    bool programmatic = false;
};

TPageControl::TPageControl(TWinControl* parent)
    : TControl(parent, new QTabWidget(parent->ClientWidget())), impl_(std::make_unique<Impl>()) {
    impl_->tabs = static_cast<QTabWidget*>(widget_);
    impl_->tabs->setUsesScrollButtons(false);
    impl_->tabs->tabBar()->setExpanding(false);
    // Qt has no veto before a change, so a refused change is undone before anything is drawn.
    QObject::connect(impl_->tabs, &QTabWidget::currentChanged, impl_->tabs, [this](int index) {
        if (impl_->programmatic || index == impl_->shown) return;
        // When OnChanging runs the widget is already on the new tab, while shown still names the
        // old one.
        bool allow = true;
        if (OnChanging) OnChanging(allow);
        if (!allow) {
            impl_->programmatic = true;
            impl_->tabs->setCurrentIndex(impl_->shown);
            impl_->programmatic = false;
            return;
        }
        impl_->shown = index;
    });
}

TPageControl::~TPageControl() = default;

TTabSheet* TPageControl::AddPage(const std::string& caption) {
    auto* page = new QWidget;
    // Adding the first page makes Qt select it, which must not count as a change by the user.
    impl_->programmatic = true;
    impl_->tabs->addTab(page, ToQString(caption));
    impl_->programmatic = false;
    impl_->pages.push_back(std::make_unique<TTabSheet>(parent_, page));
    impl_->shown = impl_->tabs->currentIndex();
    return impl_->pages.back().get();
}

int TPageControl::PageCount() const {
    return impl_->tabs->count();
}
int TPageControl::ActivePageIndex() const {
    return impl_->tabs->currentIndex();
}

void TPageControl::SetActivePageIndex(int index) {
    // An index out of range is ignored. OnChanging is not asked, unlike with ClickTab.
    if (index < 0 || index >= PageCount()) return;
    impl_->programmatic = true;
    impl_->tabs->setCurrentIndex(index);
    impl_->programmatic = false;
    impl_->shown = index;
}

void TPageControl::ClickTab(int index) {
    // The tab bar passes the change on to the tab widget, so this takes the same path as a click
    // and OnChanging may refuse it.
    impl_->tabs->tabBar()->setCurrentIndex(index);
}

TTabSheet::TTabSheet(TWinControl* owner, QWidget* page) : TWinControl(owner, page) {
    page->setFont(owner->ClientWidget()->font());
}

// ---- Buttons, labels, edits --------------------------------------------------------------------

TButton::TButton(TWinControl* parent, const std::string& caption)
    : TControl(parent, new QPushButton(ToQString(caption), parent->ClientWidget())) {
    auto* button = static_cast<QPushButton*>(widget_);
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, button, [this] {
        if (OnClick) OnClick();
    });
}

std::string TButton::Caption() const {
    return FromQString(static_cast<QPushButton*>(widget_)->text());
}

void TButton::Click() {
    // Calls the handler without going through Qt, so the check for a disabled button, which a real
    // click gets from Qt, is made here.
    if (widget_->isEnabled() && OnClick) OnClick();
}

TLabel::TLabel(TWinControl* parent, const std::string& caption)
    : TControl(parent, new QLabel(ToQString(caption), parent->ClientWidget())) {
    auto* label = static_cast<QLabel*>(widget_);
    label->adjustSize();
    // QLabel has no clicked signal, so the release of the left button stands in for one. Other
    // events, and releases with no handler set, go on to the label.
    new EventHook(label, [this](QEvent* event) {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && OnClick) {
            OnClick();
            return true;
        }
        return false;
    });
}

std::string TLabel::Caption() const {
    return FromQString(static_cast<QLabel*>(widget_)->text());
}

void TLabel::SetCaption(const std::string& caption) {
    static_cast<QLabel*>(widget_)->setText(ToQString(caption));
}

void TLabel::SetLinkStyle() {
    QPalette palette = widget_->palette();
    palette.setColor(QPalette::WindowText, Qt::blue);
    widget_->setPalette(palette);
    widget_->setCursor(Qt::PointingHandCursor);
}

void TLabel::Click() {
    if (OnClick) OnClick();
}

TEdit::TEdit(TWinControl* parent, const std::string& text)
    : TControl(parent, new QLineEdit(ToQString(text), parent->ClientWidget())) {
    auto* edit = static_cast<QLineEdit*>(widget_);
    // Qt emits editingFinished when Enter is pressed as well as when the focus leaves, so OnExit
    // runs in both cases.
    QObject::connect(edit, &QLineEdit::editingFinished, edit, [this] {
        if (OnExit) OnExit();
    });
}

std::string TEdit::Text() const {
    return FromQString(static_cast<QLineEdit*>(widget_)->text());
}

void TEdit::SetText(const std::string& text) {
    static_cast<QLineEdit*>(widget_)->setText(ToQString(text));
}

// ---- TUpDown -----------------------------------------------------------------------------------

TUpDown::TUpDown(TWinControl* parent, TEdit* associate, int min, int max, int position)
    : TControl(parent, new QWidget(parent->ClientWidget())),
      associate_(associate),
      min_(min),
      max_(max),
      position_(std::clamp(position, min, max)) {
    auto* box = new QVBoxLayout(widget_);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    auto* up = new QToolButton(widget_);
    up->setArrowType(Qt::UpArrow);
    auto* down = new QToolButton(widget_);
    down->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up, down}) {
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // Clicking an arrow leaves the focus in the edit field, so it does not set off OnExit.
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
        box->addWidget(b);
    }
    QObject::connect(up, &QToolButton::clicked, widget_, [this] { StepUp(); });
    QObject::connect(down, &QToolButton::clicked, widget_, [this] { StepDown(); });
    // Takes over the edit's OnExit, replacing a handler set before, so that leaving the field
    // corrects its text through Position.
    associate_->OnExit = [this] { Position(); };
    // Up and Down step the value and go no further; other keys still reach the edit field.
    new EventHook(associate_->Widget(), [this](QEvent* event) {
        if (event->type() != QEvent::KeyPress) return false;
        int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up)
            StepUp();
        else if (key == Qt::Key_Down)
            StepDown();
        else
            return false;
        return true;
    });
    associate_->SetText(std::to_string(position_));
}

// Reads the edit field and corrects it on the way. With a range of 1 to 10, a text of 25 gives 10;
// a text that is not a number falls back to the last good position, and the field is rewritten to
// show it.
int TUpDown::Position() {
    int value = 0;
    if (TryStrToInt(associate_->Text(), value)) position_ = std::clamp(value, min_, max_);
    const std::string shown = std::to_string(position_);
    // QLineEdit::setText moves the cursor to the end, so the text is set only if it differs, as
    // when 25 becomes 10.
    if (associate_->Text() != shown) associate_->SetText(shown);
    return position_;
}

void TUpDown::SetPosition(int position) {
    // min_ must not exceed max_, or std::clamp is undefined.
    position_ = std::clamp(position, min_, max_);
    associate_->SetText(std::to_string(position_));
}

// No wrap-around at either end.
void TUpDown::StepUp() {
    // Position takes in what was typed, so stepping starts from there. At the limit the step is
    // zero, which also avoids overflow when max_ is the largest int.
    SetPosition(Position() + (Position() < max_ ? 1 : 0));
}
void TUpDown::StepDown() {
    SetPosition(Position() - (Position() > min_ ? 1 : 0));
}

// ---- TComboBox ---------------------------------------------------------------------------------

namespace {

struct ComboItem {
    std::string text;
    std::unique_ptr<TObject> object;
};

class ComboModel : public QAbstractListModel {
public:
    std::vector<ComboItem> items;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(items.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= static_cast<int>(items.size())) return {};
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return ToQString(items[static_cast<std::size_t>(index.row())].text);
        return {};
    }
    void insertItem(int row, ComboItem item) {
        beginInsertRows(QModelIndex(), row, row);
        items.insert(items.begin() + row, std::move(item));
        endInsertRows();
    }
    // The item is moved out before its slot is erased, so its object lives on in the result and
    // Move can put it back elsewhere.
    ComboItem takeItem(int row) {
        beginRemoveRows(QModelIndex(), row, row);
        ComboItem item = std::move(items[static_cast<std::size_t>(row)]);
        items.erase(items.begin() + row);
        endRemoveRows();
        return item;
    }
    void replaceAll(std::vector<ComboItem> all) {
        beginResetModel();
        items = std::move(all);
        endResetModel();
    }
};

}  // namespace

struct TComboBox::Impl {
    QComboBox* box = nullptr;
    ComboModel* model = nullptr;

    // A change of the items must not change what the edit field shows.
    template <typename Fn>
    void KeepingEditText(Fn&& change) {
        const QString shown = box->currentText();
        change();
        if (box->isEditable()) box->setEditText(shown);
    }
};

TComboBox::TComboBox(TWinControl* parent, Style style)
    : TControl(parent, new QComboBox(parent->ClientWidget())), impl_(std::make_unique<Impl>()) {
    QComboBox* box = impl_->box = static_cast<QComboBox*>(widget_);
    impl_->model = new ComboModel;
    impl_->model->setParent(box);
    box->setModel(impl_->model);
    box->setEditable(style == Style::Editable);
    box->setInsertPolicy(QComboBox::NoInsert);
    // Sizing to the contents would measure every history item.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(4);
    box->setMaxVisibleItems(8);
    if (box->isEditable()) box->setCompleter(nullptr);
    box->setCurrentIndex(-1);
    QObject::connect(box, &QComboBox::activated, box, [this](int) {
        if (OnClick) OnClick();
    });
    new EventHook(box, [this](QEvent* event) {
        if (event->type() != QEvent::KeyPress || !OnKeyDown) return false;
        int key = static_cast<QKeyEvent*>(event)->key();
        // Delete is handed over as VK_DELETE; other keys keep Qt's own value.
        int code = key == Qt::Key_Delete ? VK_DELETE : key;
        // If code is zero after the call the filter returns true and the key does not reach the
        // box.
        OnKeyDown(code);
        return code == 0;
    });
}

TComboBox::~TComboBox() = default;

int TComboBox::Count() const {
    return static_cast<int>(impl_->model->items.size());
}

const std::string& TComboBox::Item(int index) const {
    if (index < 0 || index >= Count()) throw EListError(index);
    return impl_->model->items[static_cast<std::size_t>(index)].text;
}

void TComboBox::Add(std::string text, std::unique_ptr<TObject> object) {
    Insert(Count(), std::move(text), std::move(object));
}

void TComboBox::Insert(int index, std::string text, std::unique_ptr<TObject> object) {
    if (index < 0 || index > Count()) throw EListError(index);
    // Qt would select the first entry of an empty box; inserting selects nothing.
    const bool noneSelected = impl_->box->currentIndex() < 0;
    impl_->KeepingEditText([&] {
        impl_->model->insertItem(index, {std::move(text), std::move(object)});
        if (noneSelected) impl_->box->setCurrentIndex(-1);
    });
}

void TComboBox::Delete(int index) {
    if (index < 0 || index >= Count()) throw EListError(index);
    const bool wasCurrent = impl_->box->currentIndex() == index;
    // The removed item is a temporary, so its object is destroyed only after the model has
    // finished the removal.
    impl_->KeepingEditText([&] { impl_->model->takeItem(index); });
    if (wasCurrent && !impl_->box->isEditable()) impl_->box->setCurrentIndex(-1);
}

void TComboBox::Move(int from, int to) {
    if (from < 0 || from >= Count()) throw EListError(from);
    if (to < 0 || to >= Count()) throw EListError(to);
    if (from == to) return;
    const int current = impl_->box->currentIndex();
    // The removal comes first, so to counts positions in the shortened list and is also the final
    // index. Move(3, 1) on A, B, C, D leaves A, B, C, then gives A, D, B, C.
    impl_->KeepingEditText([&] { impl_->model->insertItem(to, impl_->model->takeItem(from)); });
    if (current == from && !impl_->box->isEditable()) impl_->box->setCurrentIndex(to);
}

void TComboBox::Clear() {
    impl_->model->replaceAll({});
    impl_->box->setCurrentIndex(-1);
}

TObject* TComboBox::Object(int index) const {
    if (index < 0 || index >= Count()) throw EListError(index);
    return impl_->model->items[static_cast<std::size_t>(index)].object.get();
}

void TComboBox::FreeObject(int index) {
    if (index < 0 || index >= Count()) throw EListError(index);
    impl_->model->items[static_cast<std::size_t>(index)].object.reset();
}

void TComboBox::SetItems(std::vector<std::string> items) {
    std::vector<ComboItem> all;
    all.reserve(items.size());
    for (auto& text : items) all.push_back({std::move(text), nullptr});
    impl_->KeepingEditText([&] { impl_->model->replaceAll(std::move(all)); });
}

std::vector<std::string> TComboBox::Items() const {
    std::vector<std::string> out;
    out.reserve(impl_->model->items.size());
    for (const auto& item : impl_->model->items) out.push_back(item.text);
    return out;
}

std::string TComboBox::Text() const {
    // The item is read from the model; with nothing selected the text is empty. An editable box
    // gives what its field shows, which need not match an item.
    if (!impl_->box->isEditable()) {
        const int i = impl_->box->currentIndex();
        return i >= 0 && i < Count() ? Item(i) : std::string();
    }
    return FromQString(impl_->box->currentText());
}

void TComboBox::SetText(const std::string& text) {
    if (impl_->box->isEditable()) impl_->box->setEditText(ToQString(text));
}

int TComboBox::ItemIndex() const {
    return impl_->box->currentIndex();
}

void TComboBox::SetItemIndex(int index) {
    impl_->box->setCurrentIndex(index >= 0 && index < Count() ? index : -1);
}

void TComboBox::UserSelect(int index) {
    SetItemIndex(index);
    if (OnClick) OnClick();
}

void TComboBox::UserKeyDown(int key) {
    // The parameter is a local copy, so a change the handler makes to it is lost.
    if (OnKeyDown) OnKeyDown(key);
}

// ---- TListView ---------------------------------------------------------------------------------

namespace {

struct ListRow {
    std::string caption;
    // Sub-item 0 belongs to column 1; the row may hold fewer or more of them than there are
    // columns.
    std::vector<std::string> subItems;
};

// The begin and end calls are protected in Qt and are made public here because TListView changes
// rows itself and has to bracket the changes.
class ListModel : public QAbstractTableModel {
public:
    using QAbstractItemModel::beginInsertColumns;
    using QAbstractItemModel::beginInsertRows;
    using QAbstractItemModel::beginRemoveRows;
    using QAbstractItemModel::beginResetModel;
    using QAbstractItemModel::endInsertColumns;
    using QAbstractItemModel::endInsertRows;
    using QAbstractItemModel::endRemoveRows;
    using QAbstractItemModel::endResetModel;

    std::vector<ListRow> rows;
    QStringList headers;
    // Depth of nested BeginUpdate calls. Above zero a model reset is open, so single row changes
    // must send no notifications of their own.
    int updating = 0;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(headers.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || role != Qt::DisplayRole) return {};
        const ListRow& row = rows[static_cast<std::size_t>(index.row())];
        if (index.column() == 0) return ToQString(row.caption);
        // Column 3 looks for sub-item 2; a row with only two sub-items shows an empty cell there.
        const auto sub = static_cast<std::size_t>(index.column() - 1);
        return sub < row.subItems.size() ? ToQString(row.subItems[sub]) : QString();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < headers.size())
            return headers[section];
        return {};
    }
    void changed(int row) {
        // The range covers the whole row. During an update nothing is sent, as the reset at its
        // end refreshes the view.
        if (updating == 0) emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    }
};

// Without whole-row selection only the caption column shows as selected.
class CaptionSelectionDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.column() > 0) option->state &= ~QStyle::State_Selected;
    }
};

}  // namespace

struct TListView::Impl {
    QTreeView* view = nullptr;
    ListModel* model = nullptr;
    TPopupMenu* popup = nullptr;

    QModelIndex At(int row) const { return model->index(row, 0); }
};

TListView::TListView(TWinControl* parent, Selection selection, bool rowSelect, bool hideSelection)
    : TControl(parent, new QTreeView(parent->ClientWidget())), impl_(std::make_unique<Impl>()) {
    QTreeView* view = impl_->view = static_cast<QTreeView*>(widget_);
    impl_->model = new ListModel;
    impl_->model->setParent(view);
    view->setModel(impl_->model);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setUniformRowHeights(true);
    view->setAllColumnsShowFocus(rowSelect);
    if (!rowSelect) view->setItemDelegate(new CaptionSelectionDelegate(view));
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // selectedRows reports only rows selected across all columns, so SelectedIndex and
    // SelectedCount rely on this.
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(selection == Selection::Single ? QAbstractItemView::SingleSelection
                                                          : QAbstractItemView::ExtendedSelection);
    view->header()->setStretchLastSection(false);
    view->header()->setSectionsMovable(false);
    if (hideSelection) {
        // The selection shows only while the list has the focus.
        QPalette palette = view->palette();
        palette.setColor(QPalette::Inactive, QPalette::Highlight,
                         palette.color(QPalette::Inactive, QPalette::Base));
        palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                         palette.color(QPalette::Inactive, QPalette::Text));
        view->setPalette(palette);
    }
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(view, &QWidget::customContextMenuRequested, view, [this](const QPoint& pos) {
        // pos is relative to the viewport, not to the view with its header, so the menu is placed
        // over the viewport.
        if (impl_->popup != nullptr)
            impl_->popup->PopupAt(impl_->view->viewport(), pos.x(), pos.y());
    });
    QObject::connect(view, &QAbstractItemView::doubleClicked, view, [this](const QModelIndex&) {
        if (OnDblClick) OnDblClick();
    });
}

TListView::~TListView() = default;

void TListView::AddColumn(const std::string& caption, int width) {
    ListModel* m = impl_->model;
    const int column = static_cast<int>(m->headers.size());
    m->beginInsertColumns(QModelIndex(), column, column);
    m->headers.push_back(ToQString(caption));
    m->endInsertColumns();
    QHeaderView* header = impl_->view->header();
    // A negative width makes the column take up the free space. The header has a section for the
    // column only after endInsertColumns, so this has to come last.
    if (width < 0) {
        header->setSectionResizeMode(column, QHeaderView::Stretch);
    } else {
        header->setSectionResizeMode(column, QHeaderView::Interactive);
        header->resizeSection(column, width);
    }
}

int TListView::ColumnCount() const {
    return static_cast<int>(impl_->model->headers.size());
}
int TListView::Count() const {
    return static_cast<int>(impl_->model->rows.size());
}

int TListView::AddRow(std::string caption, std::vector<std::string> subItems) {
    ListModel* m = impl_->model;
    const int row = Count();
    // Inside BeginUpdate the model is already in a reset, and an insert notification must not be
    // nested in it.
    if (m->updating == 0) m->beginInsertRows(QModelIndex(), row, row);
    m->rows.push_back({std::move(caption), std::move(subItems)});
    if (m->updating == 0) m->endInsertRows();
    return row;
}

void TListView::DeleteRow(int index) {
    if (index < 0 || index >= Count()) throw EListError(index);
    ListModel* m = impl_->model;
    if (m->updating == 0) m->beginRemoveRows(QModelIndex(), index, index);
    m->rows.erase(m->rows.begin() + index);
    if (m->updating == 0) m->endRemoveRows();
}

void TListView::Clear() {
    ListModel* m = impl_->model;
    if (m->updating == 0) m->beginResetModel();
    m->rows.clear();
    if (m->updating == 0) m->endResetModel();
}

const std::string& TListView::Caption(int row) const {
    if (row < 0 || row >= Count()) throw EListError(row);
    return impl_->model->rows[static_cast<std::size_t>(row)].caption;
}

const std::vector<std::string>& TListView::SubItems(int row) const {
    if (row < 0 || row >= Count()) throw EListError(row);
    return impl_->model->rows[static_cast<std::size_t>(row)].subItems;
}

std::string TListView::SubItem(int row, int index) const {
    const auto& subs = SubItems(row);
    return index >= 0 && static_cast<std::size_t>(index) < subs.size()
               ? subs[static_cast<std::size_t>(index)]
               : std::string();
}

void TListView::SetSubItem(int row, int index, std::string text) {
    if (row < 0 || row >= Count()) throw EListError(row);
    if (index < 0) throw EListError(index);
    auto& subs = impl_->model->rows[static_cast<std::size_t>(row)].subItems;
    // Gaps are filled with empty strings: with two sub-items, index 4 resizes to five and leaves 2
    // and 3 empty.
    if (static_cast<std::size_t>(index) >= subs.size())
        subs.resize(static_cast<std::size_t>(index) + 1);
    subs[static_cast<std::size_t>(index)] = std::move(text);
    impl_->model->changed(row);
}

void TListView::BeginUpdate() {
    // Only the outermost call opens the reset. When it ends, the selection and the focused row are
    // gone, so a caller that needs them has to save them first.
    if (impl_->model->updating++ == 0) impl_->model->beginResetModel();
}

void TListView::EndUpdate() {
    // Only the call that brings the count to zero ends the reset; a call without a matching
    // BeginUpdate does nothing.
    if (impl_->model->updating > 0 && --impl_->model->updating == 0) impl_->model->endResetModel();
}

bool TListView::Selected(int row) const {
    return impl_->view->selectionModel()->isRowSelected(row, QModelIndex());
}

void TListView::SetSelected(int row, bool selected) {
    if (row < 0 || row >= Count()) return;
    // The Rows flag extends the one index to every column, without which selectedRows would not
    // count the row.
    impl_->view->selectionModel()->select(
        impl_->At(row), (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                            QItemSelectionModel::Rows);
}

int TListView::SelectedIndex() const {
    const QModelIndexList rows = impl_->view->selectionModel()->selectedRows();
    // selectedRows comes in no fixed order, so the smallest row is searched for: rows 5 and 2 give
    // 2, and none gives -1.
    int first = -1;
    for (const QModelIndex& i : rows)
        if (first < 0 || i.row() < first) first = i.row();
    return first;
}

int TListView::SelectedCount() const {
    return static_cast<int>(impl_->view->selectionModel()->selectedRows().size());
}

void TListView::ClearSelection() {
    impl_->view->selectionModel()->clearSelection();
}

bool TListView::RowFocused(int row) const {
    return impl_->view->selectionModel()->currentIndex().row() == row && row >= 0;
}

void TListView::SetRowFocused(int row) {
    if (row < 0 || row >= Count()) return;
    // NoUpdate moves the focused row and leaves the selection alone.
    impl_->view->selectionModel()->setCurrentIndex(impl_->At(row), QItemSelectionModel::NoUpdate);
}

bool TListView::RowVisible(int row) const {
    if (row < 0 || row >= Count()) return false;
    const QRect rect = impl_->view->visualRect(impl_->At(row));
    // Both rectangles are in viewport coordinates, and a row that is only partly in view counts as
    // visible.
    return rect.isValid() && rect.intersects(impl_->view->viewport()->rect());
}

void TListView::MakeVisible(int row) {
    if (row < 0 || row >= Count() || RowVisible(row)) return;
    impl_->view->scrollTo(impl_->At(row), QAbstractItemView::EnsureVisible);
}

void TListView::SetPopupMenu(TPopupMenu* menu) {
    // The menu is not owned and has to outlive its use here; null turns the context menu off.
    impl_->popup = menu;
}

void TListView::DoubleClickRow(int row) {
    if (row >= 0 && row < Count()) {
        ClearSelection();
        SetSelected(row, true);
        SetRowFocused(row);
    }
    if (OnDblClick) OnDblClick();
}

// ---- TProgressBar, TMemo -----------------------------------------------------------------------

TProgressBar::TProgressBar(TWinControl* parent, int min, int max)
    : TControl(parent, new QProgressBar(parent->ClientWidget())) {
    auto* bar = static_cast<QProgressBar*>(widget_);
    bar->setTextVisible(false);
    bar->setRange(min, max);
    // A new QProgressBar stands below its minimum, so the value is set for Position to start at
    // min.
    bar->setValue(min);
}

int TProgressBar::Min() const {
    return static_cast<QProgressBar*>(widget_)->minimum();
}
int TProgressBar::Max() const {
    return static_cast<QProgressBar*>(widget_)->maximum();
}

void TProgressBar::SetMax(int max) {
    auto* bar = static_cast<QProgressBar*>(widget_);
    // An empty range would show a busy bar; a run over nothing shows an empty one.
    bar->setRange(bar->minimum(), std::max(max, bar->minimum() + 1));
}

int TProgressBar::Position() const {
    return static_cast<QProgressBar*>(widget_)->value();
}

void TProgressBar::SetPosition(int position) {
    auto* bar = static_cast<QProgressBar*>(widget_);
    // QProgressBar ignores a value outside its range, so it is clamped: in a range of 0 to 10, a
    // step of 5 from 8 ends at 10.
    bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
}

void TProgressBar::StepBy(int delta) {
    SetPosition(Position() + delta);
}

TMemo::TMemo(TWinControl* parent, const std::string& text)
    : TControl(parent, new QPlainTextEdit(parent->ClientWidget())) {
    auto* memo = static_cast<QPlainTextEdit*>(widget_);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setTabChangesFocus(true);
    SetText(text);
}

std::string TMemo::Text() const {
    // The raw text keeps no-break spaces, which the plain-text view turns into blanks.
    QString raw = static_cast<QPlainTextEdit*>(widget_)->document()->toRawText();
    // Qt ends paragraphs with U+2029 and marks line breaks inside one with U+2028; both become a
    // plain newline here and a CR LF pair below.
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    raw.replace(QChar::LineSeparator, QLatin1Char('\n'));
    std::string plain = FromQString(raw);
    std::string out;
    out.reserve(plain.size() + plain.size() / 32);
    for (char c : plain) {
        if (c == '\n')
            out += "\r\n";
        else
            out += c;
    }
    return out;
}

void TMemo::SetText(const std::string& text) {
    std::string plain;
    plain.reserve(text.size());
    // CR LF, a lone CR and a lone LF each become one newline, and a null character ends the text.
    // So a, CR LF, b, CR, c is shown as three lines, and Text returns it with CR LF after both a
    // and b.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\0') break;
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            plain += '\n';
        } else {
            plain += c;
        }
    }
    static_cast<QPlainTextEdit*>(widget_)->setPlainText(ToQString(plain));
}

// ---- TPopupMenu, TSaveDialog, clipboard --------------------------------------------------------

TPopupMenu::TPopupMenu(TWinControl* owner) : owner_(owner) {}
TPopupMenu::~TPopupMenu() = default;

TMenuItem* TPopupMenu::AddItem(const std::string& caption, std::function<void()> onClick) {
    auto item = std::make_unique<TMenuItem>();
    item->Caption = caption;
    item->OnClick = std::move(onClick);
    // Items are held by pointer, so the TMenuItem returned stays where it is when the vector
    // grows.
    items_.push_back(std::move(item));
    return items_.back().get();
}

TPopupMenu* TPopupMenu::AddSubmenu(const std::string& caption) {
    submenus_.push_back(std::make_unique<TPopupMenu>(owner_));
    TMenuItem* item = AddItem(caption, nullptr);
    item->Submenu = submenus_.back().get();
    return item->Submenu;
}

bool TPopupMenu::ClickPath(const std::vector<std::string>& path) {
    // Follows the captions one level at a time; of several items with the same caption the first
    // is taken. An empty path gives false.
    const TPopupMenu* menu = this;
    for (std::size_t i = 0; i < path.size(); ++i) {
        auto it = std::find_if(menu->items_.begin(), menu->items_.end(),
                               [&](const auto& item) { return item->Caption == path[i]; });
        if (it == menu->items_.end()) return false;
        if (i + 1 == path.size()) {
            // Reaching the last caption counts as success even if the item has no handler.
            if ((*it)->OnClick) (*it)->OnClick();
            return true;
        }
        if ((*it)->Submenu == nullptr) return false;
        menu = (*it)->Submenu;
    }
    return false;
}

namespace {

void FillMenu(QMenu* into, const std::vector<std::unique_ptr<TMenuItem>>& items) {
    for (const auto& item : items) {
        if (item->Submenu != nullptr) {
            QMenu* sub = into->addMenu(ToQString(item->Caption));
            FillMenu(sub, item->Submenu->MenuItems());
        } else {
            // The action keeps a plain pointer to the item, so the items must outlive the QMenu.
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
    // The Qt menu is built anew on each call, so it shows the items as they are now. exec blocks
    // until the menu is closed, and the handlers run before the local menu is destroyed.
    QMenu menu(over);
    FillMenu(&menu, items_);
    menu.exec(over->mapToGlobal(QPoint(x, y)));
}

bool TSaveDialog::Execute() {
    SaveDialogOptions options{Title, Filter, DefaultExt, FileName};
    // The dialog writes to a copy, so FileName keeps its value when Save returns false.
    std::string chosen = FileName;
    if (!Dialogs().Save(options, chosen)) return false;
    FileName = chosen;
    return true;
}

void ClipboardSetText(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Setting fails with an exception, while ClipboardText answers a missing clipboard with an
    // empty string.
    if (clipboard == nullptr) throw EPlatformError("Cannot open clipboard");
    clipboard->setText(ToQString(text));
}

std::string ClipboardText() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard != nullptr ? FromQString(clipboard->text()) : std::string();
}

}  // namespace platform
