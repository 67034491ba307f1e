/*
 * Runs a helper process and hands it one page fetch at a time, exchanging line messages over its
 * standard input and output. Start numbers the fetch, launches the helper if none is running and
 * sends the request; the answer arrives later through Qt's signals, which move the shared state
 * from Pending to Succeeded or Failed. Callers poll that state, so an event loop has to run
 * between Start and the result. The helper outlives a fetch and serves the next one, until it
 * exits or the Engine is destroyed.
 */
#include "browser/Engine.h"

#include <QElapsedTimer>
#include <QProcess>

#include "base/Files.h"
#include "platform/QtText.h"

namespace browser {

namespace {

// Limits how long a caller of Start can block while the process launches.
constexpr int kHelperStartMs = 10000;

std::string& HelperOverride() {
    static std::string path;
    return path;
}

constexpr const char* kHelperName = "placewatch-browser";

QString HelperPath() {
    if (!HelperOverride().empty()) return QString::fromStdString(HelperOverride());
    return QString::fromLocal8Bit(FindHelper(platform::ProgramFolder()));
}

}  // namespace

// The copy beside the program wins when both exist. With neither present the path beside is still
// returned, so the lack of a helper shows only when the launch fails.
std::string FindHelper(const std::string& programFolder) {
    const std::string beside = programFolder + kHelperName;
    const std::string installed = platform::PrivateFolderOf(programFolder) + kHelperName;
    if (!platform::FileExists(beside) && platform::FileExists(installed)) return installed;
    return beside;
}

void SetHelperPathForTesting(const std::string& path) {
    HelperOverride() = path;
}

struct Engine::Impl {
    enum class State { Idle, Pending, Succeeded, Failed };

    std::string profileFolder;
    std::unique_ptr<QProcess> process;
    std::string buffer;
    int nextId = 0;
    // Ids handed out begin at 1, so -1 matches no fetch.
    int currentId = -1;
    State state = State::Idle;
    EnginePage page;
    bool windowShown = false;
    bool askedForPerson = false;
    bool unattended = false;
    bool ready = false;
    std::vector<std::vector<std::string>> testReplies;
    int starts = 0;
    QElapsedTimer startClock;
    double lastStartSeconds = 0;

    bool EnsureRunning() {
        if (process && process->state() == QProcess::Running) return true;
        process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(process.get(), &QProcess::readyReadStandardOutput, [this] { Read(); });
        QObject::connect(process.get(), &QProcess::finished, [this] { Ended(); });
        // An unfinished line from the previous process would otherwise be joined to the first line
        // of the new one.
        buffer.clear();
        ready = false;
        ++starts;
        startClock.start();
        if (unattended) {
            // Offscreen, the helper knows no window reaches a person and fails such pages at once.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            // The environment is fixed at launch, so a later SetUnattended takes effect only when
            // the helper is next started.
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            process->setProcessEnvironment(environment);
        }
        process->start(HelperPath(), {QString::fromStdString(profileFolder)});
        // Only the process's own start is awaited here; the engine comes up in the background.
        return process->waitForStarted(kHelperStartMs);
    }

    void Read() {
        const QByteArray bytes = process->readAllStandardOutput();
        // A chunk of output may stop in mid-line, so bytes gather here across reads.
        buffer.append(bytes.constData(), std::size_t(bytes.size()));
        for (const std::string& line : TakeLines(buffer))
            if (auto message = DecodeMessage(line)) Handle(*message);
    }

    void Handle(const Message& message) {
        if (message.verb == "ready") {
            ready = true;
            lastStartSeconds = double(startClock.nsecsElapsed()) / 1e9;
            return;
        }
        if (message.verb == "tested") {
            testReplies.push_back(message.fields);
            return;
        }
        // Replies to an earlier fetch are dropped: if fetch 4 is cancelled and 5 started, a late
        // page for "4" does not match "5" and changes nothing. The checks for "ready" and "tested"
        // come first because those belong to no fetch.
        if (message.fields.empty() || state != State::Pending ||
            message.fields[0] != std::to_string(currentId))
            return;
        if (message.verb == "shown") {
            windowShown = true;
        } else if (auto p = ReadPageMessage(message)) {
            // The engine speaks UTF-8; the scan works in the ANSI code page.
            for (std::string& link : p->links)
                link = platform::FromQString(QString::fromStdString(link));
            page = std::move(*p);
            Settle(State::Succeeded);
        } else if (message.verb == "failed") {
            // Set before settling, since AskedForPerson reports it only together with the Failed
            // state.
            askedForPerson = message.fields.size() > 1 && message.fields[1] == kNeedsPersonReason;
            Settle(State::Failed);
        }
    }

    // The helper went away: an outstanding fetch has failed, the next one starts it anew.
    void Ended() {
        if (state == State::Pending) Settle(State::Failed);
    }

    // Ends the fetch either way; the window flag is cleared here, so it can be true only while a
    // fetch is pending.
    void Settle(State outcome) {
        state = outcome;
        windowShown = false;
    }

    void Write(const Message& message) {
        if (!process || process->state() != QProcess::Running) return;
        const std::string line = EncodeMessage(message);
        process->write(line.data(), qint64(line.size()));
    }
};

Engine::Engine(std::string profileFolder) : impl_(std::make_unique<Impl>()) {
    impl_->profileFolder = std::move(profileFolder);
}

Engine::~Engine() {
    if (QProcess* p = impl_->process.get()) {
        // Disconnected first, so that the exit awaited below no longer calls Read or Ended on an
        // Impl being torn down.
        QObject::disconnect(p, nullptr, nullptr, nullptr);
        p->closeWriteChannel();  // the helper quits when its input ends
        // Time for the engine to write its cookies out before it goes.
        if (!p->waitForFinished(10000)) {
            p->kill();
            p->waitForFinished(1000);
        }
    }
}

void Engine::SetUnattended(bool unattended) {
    impl_->unattended = unattended;
}

void Engine::Start(const std::string& url, const std::string& keyword, Device device) {
    impl_->page = {};
    impl_->windowShown = false;
    impl_->askedForPerson = false;
    // A new id on every call, even when the launch then fails, keeps answers to different fetches
    // apart.
    impl_->currentId = ++impl_->nextId;
    if (!impl_->EnsureRunning()) {
        impl_->state = Impl::State::Failed;
        return;
    }
    impl_->state = Impl::State::Pending;
    // The engine speaks UTF-8.
    impl_->Write(FetchMessage(
        {impl_->currentId, url, platform::ToQString(keyword).toStdString(), device}));
}

bool Engine::Pending() const {
    return impl_->state == Impl::State::Pending;
}

void Engine::Cancel() {
    if (impl_->state != Impl::State::Pending) return;
    impl_->Write({"cancel", {std::to_string(impl_->currentId)}});
    // Settled at once without waiting for the helper to confirm; whatever it still sends for this
    // id is ignored by Handle.
    impl_->Settle(Impl::State::Failed);
}

bool Engine::Succeeded() const {
    return impl_->state == Impl::State::Succeeded;
}

const EnginePage& Engine::Page() const {
    return impl_->page;
}

bool Engine::AskedForPerson() const {
    return impl_->state == Impl::State::Failed && impl_->askedForPerson;
}

bool Engine::ServiceWindowShown() const {
    return impl_->windowShown;
}

int Engine::Starts() const {
    return impl_->starts;
}

double Engine::LastStartSeconds() const {
    return impl_->lastStartSeconds;
}

long Engine::HelperPid() const {
    if (!impl_->process || impl_->process->state() != QProcess::Running) return 0;
    return long(impl_->process->processId());
}

const std::vector<std::vector<std::string>>& Engine::TestReplies() const {
    return impl_->testReplies;
}

void Engine::SendTestCommand(const std::string& command, const std::string& argument) {
    Message message{"test", {command}};
    if (!argument.empty()) message.fields.push_back(argument);
    impl_->Write(message);
}

}  // namespace browser
