// The root controls, anchoring, the form and the tab control.
#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/Controls.h"
#include "platform/EventHook.h"
#include "platform/QtText.h"
#include "platform/Seams.h"

namespace platform {

// ---- TControl ----------------------------------------------------------------------------------

TControl::TControl(TWinControl* parent, QWidget* widget) : widget_(widget), parent_(parent) {}

TControl::~TControl() = default;

// Records the place with the default left and top anchors, so it also drops anchors given earlier;
// call SetAnchors after it.
void TControl::SetBounds(int left, int top, int width, int height) {
    widget_->setGeometry(left, top, width, height);
    if (parent_ != nullptr) parent_->Anchor(this, TAnchors{});
}

// Takes the control's present geometry as its design place. That is right just after SetBounds;
// once a resize has moved the control, the shift would be counted twice.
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
void TControl::SetHint(const std::string& hint) {
    widget_->setToolTip(ToQString(hint));
}
void TControl::SetAccessibleName(const std::string& name) {
    widget_->setAccessibleName(ToQString(name));
}
void TControl::SetFocus() {
    widget_->setFocus(Qt::OtherFocusReason);
}

void TControl::AppendFocusChain(std::vector<QWidget*>& chain) const {
    chain.push_back(widget_);
}

// The window remembers its focus widget even while inactive. The ancestor test covers controls
// whose focus sits in an inner widget, such as a tab strip.
bool TControl::Focused() const {
    QWidget* focus = widget_->window()->focusWidget();
    return focus != nullptr && (focus == widget_ || widget_->isAncestorOf(focus));
}

// ---- TWinControl: anchors ----------------------------------------------------------------------

struct TWinControl::Layout {
    struct Entry {
        TControl* control;
        // The place at the parent's design size, not the current one; Reflow starts from it every
        // time.
        QRect design;
        TAnchors anchors;
    };
    // A default QSize is invalid, and Reflow moves nothing while it stays so, unless a reference
    // is set.
    QSize designSize;
    const TControl* reference = nullptr;
    std::vector<Entry> entries;

    // The result points into the vector, so it must not be kept across an Anchor call that adds an
    // entry.
    const Entry* Find(const TControl* control) const {
        for (const Entry& e : entries)
            if (e.control == control) return &e;
        return nullptr;
    }
};

TWinControl::TWinControl(TWinControl* parent, QWidget* widget, QWidget* client)
    : TControl(parent, widget),
      client_(client != nullptr ? client : widget),
      layout_(std::make_unique<Layout>()) {
    new EventHook(client_, [this](QEvent* event) {
        if (event->type() == QEvent::Resize) Reflow();
        return false;
    });
}

TWinControl::~TWinControl() = default;

void TWinControl::SetDesignClientSize(int width, int height) {
    layout_->designSize = QSize(width, height);
}

void TWinControl::FollowSizeOf(const TControl* reference) {
    layout_->reference = reference;
    Reflow();
}

// A tab control's pages are asked for their orders during this call, so set each page's order
// before the order of the control that holds the tabs. A chain a, b, c is linked as a-b, then b-c;
// an empty or single-widget chain links nothing.
void TWinControl::SetTabOrder(const std::vector<TControl*>& order) {
    tabOrder_ = order;
    std::vector<QWidget*> chain;
    for (const TControl* control : order) control->AppendFocusChain(chain);
    for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void TWinControl::Anchor(TControl* child, TAnchors anchors) {
    auto& entries = layout_->entries;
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

// Places are computed from the design rectangles, never from the last result, so repeated resizing
// does not drift and a child squeezed to width 0 gets its width back. With design width 400 and
// current width 500, dw is 100: a child anchored right only moves from 300 to 400, and one
// anchored on both sides grows from 200 to 300.
void TWinControl::Reflow() {
    QSize design = layout_->designSize;
    QSize current = client_->size();
    if (const TControl* ref = layout_->reference) {
        const Layout::Entry* entry =
            ref->parent_ != nullptr ? ref->parent_->layout_->Find(ref) : nullptr;
        // The reference has no recorded place until its SetBounds has run, so there is no design
        // size to compare with yet.
        if (entry == nullptr) return;
        design = entry->design.size();
        current = ref->Widget()->size();
    }
    if (!design.isValid()) return;
    const int dw = current.width() - design.width();
    const int dh = current.height() - design.height();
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
        // Resizing a child that is itself a TWinControl triggers its own Reflow through its resize
        // event, so nested anchors follow.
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
        bool canClose = true;
        // With no handler set, canClose stays true and the window closes.
        if (closeQuery != nullptr && *closeQuery) (*closeQuery)(canClose);
        if (canClose)
            event->accept();
        else
            event->ignore();
    }
};

}  // namespace

TForm::TForm() : TWinControl(nullptr, new FormWidget) {
    // Points at the member rather than copying it, so a handler assigned later is still the one
    // asked.
    static_cast<FormWidget*>(widget_)->closeQuery = &OnCloseQuery;
    // The places were designed for a small UI font; keep the desktop's face at that size.
    QFont font = QApplication::font();
    font.setPixelSize(11);
    widget_->setFont(font);
}

TForm::~TForm() {
    DestroyWidgets();
}

// The form's widget has no Qt parent, so it is deleted here, and Qt deletes its children with it.
// Clearing the pointer makes a second call, such as the destructor's, do nothing.
void TForm::DestroyWidgets() {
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

namespace {

std::function<std::pair<int, int>()>& FrameOverride() {
    static std::function<std::pair<int, int>()> frame;
    return frame;
}

}  // namespace

void SetWindowFrameForTesting(std::function<std::pair<int, int>()> frame) {
    FrameOverride() = std::move(frame);
}

int TForm::FrameWidth() const {
    if (FrameOverride()) return FrameOverride()().first;
    return widget_->frameGeometry().width() - widget_->width();
}
int TForm::FrameHeight() const {
    if (FrameOverride()) return FrameOverride()().second;
    return widget_->frameGeometry().height() - widget_->height();
}
// The frame the outer size was last reached with, not the one known now: a window manager tells
// the frame some time after the window shows, and a size read with it would be bigger than the
// one set by the frame, at every start.
int TForm::Width() const {
    return pendingWidth_ > 0 ? pendingWidth_ : widget_->width() + frameWidthUsed_;
}
int TForm::Height() const {
    return pendingHeight_ > 0 ? pendingHeight_ : widget_->height() + frameHeightUsed_;
}
int TForm::ClientWidth() const {
    return widget_->width();
}
int TForm::ClientHeight() const {
    return widget_->height();
}

void TForm::SetWidth(int width) {
    if (!widget_->isVisible()) pendingWidth_ = width;
    frameWidthUsed_ = FrameWidth();
    widget_->resize(std::max(width - frameWidthUsed_, widget_->minimumWidth()), widget_->height());
}

void TForm::SetHeight(int height) {
    if (!widget_->isVisible()) pendingHeight_ = height;
    frameHeightUsed_ = FrameHeight();
    widget_->resize(widget_->width(),
                    std::max(height - frameHeightUsed_, widget_->minimumHeight()));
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
    // Now the frame may be known: reach the outer size asked for before.
    const int width = pendingWidth_, height = pendingHeight_;
    pendingWidth_ = pendingHeight_ = 0;
    if (width > 0) SetWidth(width);
    if (height > 0) SetHeight(height);
    if (width <= 0) frameWidthUsed_ = FrameWidth();
    if (height <= 0) frameHeightUsed_ = FrameHeight();
}

void TForm::Close() {
    widget_->close();
}
bool TForm::IsShown() const {
    return widget_ != nullptr && widget_->isVisible();
}

// ---- TPageControl ------------------------------------------------------------------------------

struct TPageControl::Impl {
    QTabWidget* tabs = nullptr;
    std::vector<std::unique_ptr<TTabSheet>> pages;
    // The last accepted page, kept because the toolkit reports a change only after making it.
    int shown = 0;
    // Set around the control's own page changes so that their signals do not ask OnChanging.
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
        bool allow = true;
        // The tab widget has already switched here, so ActivePageIndex gives the new page while
        // the handler runs.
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

// Adding the first tab makes it current and signals a change, hence the flag; shown is then read
// back from the toolkit. The returned pointer stays valid as more pages are added, since the
// vector holds pointers.
TTabSheet* TPageControl::AddPage(const std::string& caption) {
    auto* page = new QWidget;
    impl_->programmatic = true;
    impl_->tabs->addTab(page, ToQString(caption));
    impl_->programmatic = false;
    impl_->pages.push_back(std::make_unique<TTabSheet>(parent_, page));
    impl_->pages.back()->FollowSizeOf(this);
    impl_->shown = impl_->tabs->currentIndex();
    return impl_->pages.back().get();
}

// Pages that are not in front are included too, so one chain serves whichever page is active.
void TPageControl::AppendFocusChain(std::vector<QWidget*>& chain) const {
    chain.push_back(impl_->tabs->tabBar());
    for (const auto& page : impl_->pages)
        for (const TControl* control : page->TabOrder()) control->AppendFocusChain(chain);
}

int TPageControl::PageCount() const {
    return impl_->tabs->count();
}
int TPageControl::ActivePageIndex() const {
    return impl_->tabs->currentIndex();
}

void TPageControl::SetActivePageIndex(int index) {
    if (index < 0 || index >= PageCount()) return;
    impl_->programmatic = true;
    impl_->tabs->setCurrentIndex(index);
    impl_->programmatic = false;
    impl_->shown = index;
}

// The owner is the tab control's parent, not the tab control, so the page takes the font used
// around the tabs.
TTabSheet::TTabSheet(TWinControl* owner, QWidget* page) : TWinControl(owner, page) {
    page->setFont(owner->ClientWidget()->font());
}

}  // namespace platform
