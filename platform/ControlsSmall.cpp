// Buttons, labels, edit boxes, spinners, progress bars and the memo.
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "base/Classes.h"
#include "platform/Controls.h"
#include "platform/EventHook.h"
#include "platform/OneLine.h"
#include "platform/QtText.h"

namespace platform {

// ---- Buttons, labels, edits --------------------------------------------------------------------

TButton::TButton(TWinControl* parent, const std::string& caption)
    : TControl(parent, new QPushButton(ToQString(caption), parent->ClientWidget())) {
    auto* button = static_cast<QPushButton*>(widget_);
    button->setAutoDefault(false);
    button->setAccessibleName(ToQString(caption));
    QObject::connect(button, &QPushButton::clicked, button, [this] {
        if (OnClick) OnClick();
    });
}

std::string TButton::Caption() const {
    return FromQString(static_cast<QPushButton*>(widget_)->text());
}

TLabel::TLabel(TWinControl* parent, const std::string& caption)
    : TControl(parent, new QLabel(ToQString(caption), parent->ClientWidget())) {
    auto* label = static_cast<QLabel*>(widget_);
    label->adjustSize();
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
    // The theme's own link colour, read when drawn, so a dark theme gets its light one.
    widget_->setForegroundRole(QPalette::Link);
    widget_->setCursor(Qt::PointingHandCursor);
}

void TLabel::SetFocusControl(TControl* control) {
    auto* label = static_cast<QLabel*>(widget_);
    label->setBuddy(control->Widget());
    control->SetAccessibleName(Caption());
}

TEdit::TEdit(TWinControl* parent, const std::string& text)
    : TControl(parent, new QLineEdit(ToQString(text), parent->ClientWidget())) {
    auto* edit = static_cast<QLineEdit*>(widget_);
    MakeOneLine(edit);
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
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
        box->addWidget(b);
    }
    QObject::connect(up, &QToolButton::clicked, widget_, [this] { StepUp(); });
    QObject::connect(down, &QToolButton::clicked, widget_, [this] { StepDown(); });
    associate_->OnExit = [this] { Position(); };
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

int TUpDown::Position() {
    int value = 0;
    if (base::TryStrToInt(associate_->Text(), value)) position_ = std::clamp(value, min_, max_);
    const std::string shown = std::to_string(position_);
    if (associate_->Text() != shown) associate_->SetText(shown);
    return position_;
}

void TUpDown::SetPosition(int position) {
    position_ = std::clamp(position, min_, max_);
    associate_->SetText(std::to_string(position_));
}

// No wrap-around at either end.
void TUpDown::StepUp() {
    SetPosition(Position() + (Position() < max_ ? 1 : 0));
}
void TUpDown::StepDown() {
    SetPosition(Position() - (Position() > min_ ? 1 : 0));
}

// ---- TTimer ------------------------------------------------------------------------------------

struct TTimer::Impl {
    QTimer timer;
};

TTimer::TTimer() : impl_(std::make_unique<Impl>()) {
    QObject::connect(&impl_->timer, &QTimer::timeout, [this] {
        if (OnTimer) OnTimer();
    });
}

TTimer::~TTimer() = default;

void TTimer::SetInterval(int milliseconds) {
    impl_->timer.setInterval(milliseconds);
}

void TTimer::SetEnabled(bool enabled) {
    if (enabled)
        impl_->timer.start();
    else
        impl_->timer.stop();
}

bool TTimer::Enabled() const {
    return impl_->timer.isActive();
}

// ---- TProgressBar, TMemo -----------------------------------------------------------------------

TProgressBar::TProgressBar(TWinControl* parent, int min, int max)
    : TControl(parent, new QProgressBar(parent->ClientWidget())) {
    auto* bar = static_cast<QProgressBar*>(widget_);
    bar->setTextVisible(false);
    bar->setRange(min, max);
    bar->setValue(min);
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

namespace {

// A line longer than this is shown as several blocks: the view lays out only the blocks in sight,
// but always a whole block, and a long word makes a block's layout quadratic.
constexpr qsizetype kMemoChunk = 4096;

// The memo's own record of its text: the text as last set, and where the view's block breaks are
// only its own chunking rather than line breaks of the text. Kept as a child of the view, so it
// lives and dies with it.
class MemoBreaks : public QObject {
public:
    explicit MemoBreaks(QPlainTextEdit* memo) : QObject(memo) {
        setObjectName(Name());
        QObject::connect(
            memo->document(), &QTextDocument::contentsChange, this,
            [this](int position, int removed, int added) { Edited(position, removed, added); });
    }

    // Found by name: without a meta-object of its own a typed search would match any child.
    static QString Name() { return QStringLiteral("placewatch-memo-breaks"); }

    std::string text;         // as last set, CR LF between lines
    std::vector<int> chunks;  // positions of the chunking breaks, ascending

private:
    // A break removed by an edit is gone; the ones after it move with the text. Breaks an edit
    // adds are the user's own.
    void Edited(int position, int removed, int added) {
        const auto from = std::lower_bound(chunks.begin(), chunks.end(), position);
        const auto to = std::lower_bound(from, chunks.end(), position + removed);
        const auto kept = chunks.erase(from, to);
        for (auto it = kept; it != chunks.end(); ++it) *it += added - removed;
    }
};

MemoBreaks* BreaksOf(QPlainTextEdit* memo) {
    QObject* found = memo->findChild<QObject*>(MemoBreaks::Name(), Qt::FindDirectChildrenOnly);
    return found ? static_cast<MemoBreaks*>(found) : new MemoBreaks(memo);
}

}  // namespace

std::string TMemo::Text() const {
    auto* memo = static_cast<QPlainTextEdit*>(widget_);
    MemoBreaks* breaks = BreaksOf(memo);
    // Untouched since it was set: the text as it was, whatever the view made of it.
    if (!memo->document()->isModified()) return breaks->text;

    // The raw text keeps no-break spaces, which the plain-text view turns into blanks.
    QString raw = memo->document()->toRawText();
    QString joined;
    joined.reserve(raw.size());
    auto chunk = breaks->chunks.begin();
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
            while (chunk != breaks->chunks.end() && *chunk < i) ++chunk;
            if (chunk != breaks->chunks.end() && *chunk == i) continue;
            joined += QLatin1Char('\n');
        } else {
            joined += c;
        }
    }
    const std::string plain = FromQString(joined);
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
    auto* memo = static_cast<QPlainTextEdit*>(widget_);
    MemoBreaks* breaks = BreaksOf(memo);
    std::string normalized;
    normalized.reserve(text.size());
    QString shown;
    shown.reserve(static_cast<qsizetype>(text.size()));
    std::vector<int> chunks;
    base::LineReader reader(text);
    bool first = true;
    auto addLine = [&](std::string_view line) {
        if (!first) {
            normalized += "\r\n";
            shown += QLatin1Char('\n');
        }
        first = false;
        normalized += line;
        const QString wide = ToQString(line);
        for (qsizetype at = 0; at < wide.size(); at += kMemoChunk) {
            if (at > 0) {
                chunks.push_back(static_cast<int>(shown.size()));
                shown += QLatin1Char('\n');
            }
            shown += QStringView(wide).mid(at, kMemoChunk);
        }
    };
    for (std::string_view line; reader.Next(line);) addLine(line);
    // A line break at the very end starts one more, empty line of the memo.
    const std::string_view read = std::string_view(text).substr(0, text.find('\0'));
    if (!read.empty() && (read.back() == '\r' || read.back() == '\n')) addLine("");

    memo->setPlainText(shown);
    breaks->text = std::move(normalized);
    breaks->chunks = std::move(chunks);
}

}  // namespace platform
