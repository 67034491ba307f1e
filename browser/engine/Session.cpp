#include "browser/engine/Session.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QWebEngineView>
#include <utility>

#include "browser/engine/Phone.h"

namespace browser::engine {

namespace {

constexpr qint64 kResultsWaitMs = 30000;
// A run asks for a page every few seconds (the pause between requests); a helper idle for longer
// lets its pages and their renderer go, so a window left open between checks holds none.
constexpr int kPageIdleMs = 30000;

}  // namespace

QUrl FetchUrl(const std::string& url) {
    // Tolerant, but only escapes that stand are left: EngineAddress wrote every stray '%' as
    // %25, so the parser escapes what may not stand raw and keeps every escape as it is.
    return QUrl::fromEncoded(QByteArray::fromStdString(url), QUrl::TolerantMode);
}

Session::Session(QWebEngineProfile* profile)
    : profile_(profile),
      input_(STDIN_FILENO, QSocketNotifier::Read),
      resultsWaitMs_(StartingWaitMs(kResultsWaitMs)) {
    connect(&input_, &QSocketNotifier::activated, this, &Session::ReadInput);
    idle_.setSingleShot(true);
    idle_.setInterval(kPageIdleMs);
    connect(&idle_, &QTimer::timeout, this, &Session::DropPages);
}

Session::~Session() {
    job_.reset();
    DropPages();
}

void Session::DropPages() {
    if (job_) return;
    if (phoneView_) phoneView_->setPage(nullptr);
    phoneView_.reset();
    phonePage_.reset();
    desktopPage_.reset();
}

ReadingPage* Session::PageFor(Device device) {
    std::unique_ptr<ReadingPage>& page = device == Device::Mobile ? phonePage_ : desktopPage_;
    if (!page) {
        page = std::make_unique<ReadingPage>(profile_);
        ++pagesMade_;
        if (device == Device::Mobile) phoneView_.reset(LoadAsPhone(page.get()));
    }
    return page.get();
}

void Session::SetResultsWaitMs(qint64 ms) {
    resultsWaitMs_ = ms;
    Send({"wait", {std::to_string(ms)}});
}

void Session::HoldReplies(bool hold) {
    holding_ = hold;
    if (hold) return;
    for (const Message& reply : held_) Send(reply);
    held_.clear();
}

void Session::Reply(const Message& reply) {
    if (holding_)
        held_.push_back(reply);
    else
        Send(reply);
}

void Session::Send(const Message& message) {
    const std::string line = EncodeMessage(message);
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, line.data() + done, line.size() - done);
        if (n <= 0) break;
        done += std::size_t(n);
    }
}

void Session::ReadInput() {
    char chunk[4096];
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n <= 0) {
        // Placewatch has gone: so does its engine.
        input_.setEnabled(false);
        QCoreApplication::quit();
        return;
    }
    buffer_.append(chunk, std::size_t(n));
    for (const std::string& line : TakeLines(buffer_))
        if (auto message = DecodeMessage(line)) Handle(*message);
}

void Session::EndJob() {
    // Freed after the current event: the job's own callback may be what ended it. It leaves the
    // page now, before the next fetch loads into it.
    if (!job_) return;
    const bool held = job_->PageHeld();
    // The engine may tell the end of a load left on its way to the next fetch's load in the same
    // page, which then never hears of its own: that fetch gets a page of its own too, made when
    // it comes, as this may run inside one of the page's own signals.
    if (!job_->LoadEnded()) dropBeforeNext_ = true;
    job_->Leave();
    job_.release()->deleteLater();
    // A page whose renderer no longer answers goes, and that renderer with it: the next fetch
    // gets a page of its own.
    if (held) DropPages();
    idle_.start();
}

void Session::Handle(const Message& message) {
    if (auto fetch = ReadFetchMessage(message)) {
        EndJob();
        const QUrl url = FetchUrl(fetch->url);
        if (!url.isValid()) {
            Reply(
                {"failed",
                 {std::to_string(fetch->id), "the engine cannot read the address " + fetch->url}});
            return;
        }
        idle_.stop();
        if (std::exchange(dropBeforeNext_, false)) DropPages();
        PresentAs(profile_, fetch->device);
        ReadingPage* page = PageFor(fetch->device);
        job_ = std::make_unique<FetchJob>(
            page, fetch->device == Device::Mobile ? phoneView_.get() : nullptr, fetch->id, url,
            resultsWaitMs_, QString::fromStdString(fetch->keyword));
        // A snapshot waits for Placewatch's word: a cancel once it has read it, or "show".
        connect(job_.get(), &FetchJob::Replied, this, [this](const Message& reply) {
            Reply(reply);
            if (reply.verb == "failed") EndJob();
        });
    } else if (message.verb == "cancel") {
        EndJob();
    } else if (job_ && message.fields.size() == 1 &&
               message.fields[0] == std::to_string(job_->Id())) {
        if (message.verb == "show") job_->AskForPerson();
        if (message.verb == "again") job_->Again();
    } else if (message.verb == "test") {
        if (auto reply = RunTestCommand(*this, message)) Send(*reply);
    }
}

}  // namespace browser::engine
