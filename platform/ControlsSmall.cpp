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
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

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
    QObject::connect(button, &QPushButton::clicked, button, [this] {
        if (OnClick) OnClick();
    });
}

std::string TButton::Caption() const {
    return FromQString(static_cast<QPushButton*>(widget_)->text());
}

void TButton::Click() {
    if (widget_->isEnabled() && OnClick) OnClick();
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
    if (TryStrToInt(associate_->Text(), value)) position_ = std::clamp(value, min_, max_);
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

std::string TMemo::Text() const {
    // The raw text keeps no-break spaces, which the plain-text view turns into blanks.
    QString raw = static_cast<QPlainTextEdit*>(widget_)->document()->toRawText();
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

}  // namespace platform
