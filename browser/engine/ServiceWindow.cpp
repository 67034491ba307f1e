#include "browser/engine/ServiceWindow.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace browser::engine {

namespace {

// The one line above the page: which keyword waits on it and what closing the window does. A
// keyword too long for the line is cut short; it is plain text, never markup.
QLabel* KeywordNote(const QString& keyword, QWidget* parent) {
    auto* note = new QLabel(parent);
    note->setTextFormat(Qt::PlainText);
    note->setContentsMargins(8, 6, 8, 6);
    const QString shown = note->fontMetrics().elidedText(keyword, Qt::ElideRight, 400);
    note->setText(QStringLiteral("For the keyword \"%1\": answer the page below and the check "
                                 "goes on. Closing this window counts as a failed attempt.")
                      .arg(shown));
    return note;
}

}  // namespace

ServiceWindow::ServiceWindow(QWebEnginePage* page, const QString& keyword)
    : address_(new QLineEdit(this)),
      security_(new QLabel(this)),
      view_(new QWebEngineView(this)),
      note_(KeywordNote(keyword, this)) {
    setWindowTitle(QStringLiteral("Placewatch - search service"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(note_);
    address_->setReadOnly(true);
    address_->setFocusPolicy(Qt::ClickFocus);
    layout->addWidget(address_);
    layout->addWidget(security_);
    // The page gets the room; the lines above it keep their own height.
    layout->addWidget(view_, 1);
    view_->setPage(page);
    ShowAddress(page->url());
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    resize(1000, 760);
}

void ServiceWindow::ShowAddress(const QUrl& url) {
    address_->setText(url.toDisplayString());
    address_->setCursorPosition(0);
    // The engine refuses a certificate it cannot verify, so an https page here came over a
    // connection that was checked.
    security_->setText(url.scheme() == QLatin1String("https")
                           ? QStringLiteral("Secure connection to %1").arg(url.host())
                           : QStringLiteral("Not secure: the connection to %1 is not encrypted, "
                                            "anyone on the way can change this page")
                                 .arg(url.host()));
}

QString ServiceWindow::Address() const {
    return address_->text();
}

QString ServiceWindow::Security() const {
    return security_->text();
}

QString ServiceWindow::Note() const {
    return note_->text();
}

void ServiceWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    emit Dismissed();
}

}  // namespace browser::engine
