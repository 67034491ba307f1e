// The service's window: its challenge or consent page shown live for the user to answer.
#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

class QCloseEvent;
class QLabel;
class QLineEdit;
class QWebEnginePage;
class QWebEngineView;

namespace browser::engine {

// The challenge or consent page live, for the user to answer, under a line that names the
// keyword it is for. Closing it or Escape ends the attempt. Above the page also: its address, and
// whether the connection to it is secure, so a page from anyone on the way cannot pass for the
// service's.
class ServiceWindow : public QWidget {
    Q_OBJECT
public:
    ServiceWindow(QWebEnginePage* page, const QString& keyword);
    QWebEngineView* View() const { return view_; }
    void ShowAddress(const QUrl& url);
    QString Address() const;
    QString Security() const;
    // The line above the page.
    QString Note() const;

signals:
    void Dismissed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLineEdit* address_;
    QLabel* security_;
    QWebEngineView* view_;
    QLabel* note_;
};

}  // namespace browser::engine
