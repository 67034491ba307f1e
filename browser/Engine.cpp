#include "browser/Engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "base/Files.h"
#include "browser/ServiceAddress.h"
#include "browser/SnapshotReading.h"
#include "platform/HTTPGet.h"
#include "platform/QtText.h"

namespace browser {

namespace {

constexpr int kHelperStartMs = 10000;
// A helper whose input ended quits within milliseconds, its cookies written; one that does not is
// not let hold the program's exit, and with it the instance lock.
constexpr int kHelperQuitMs = 1500;
// The user's helper waits this long for results; a helper says its own wait when it starts.
constexpr long long kDefaultWaitMs = 30000;
// The longest wait a helper may announce: beyond it, a helper that says it waits for ever is
// still given up.
constexpr long long kLongestWaitMs = 10 * 60 * 1000;
constexpr const char* kHelperName = "placewatch-browser";
constexpr const char* kLogName = "/engine.log";

EngineLimits& Limits() {
    static EngineLimits limits;
    return limits;
}

std::string& HelperOverride() {
    static std::string path;
    return path;
}

std::string HelperPath() {
    if (!HelperOverride().empty()) return HelperOverride();
    return FindHelper(base::ProgramFolder());
}

std::string ErrnoText(int error) {
    return std::strerror(error);
}

// Keeps the log's last kEngineLogBytes from a line's start; a log that cannot be read or cut is
// left as it is, as the log never stands in a fetch's way. Only a file is cut: a pipe or a
// device by the log's name would hold the read.
void TrimLog(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        std::size_t(st.st_size) <= kEngineLogBytes)
        return;
    try {
        const std::string text = base::ReadWholeFile(path);
        std::size_t from = text.size() - kEngineLogBytes;
        const std::size_t lineStart = text.find('\n', from);
        if (lineStart != std::string::npos) from = lineStart + 1;
        base::ReplaceFile(path, std::string_view(text).substr(from));
    } catch (const std::exception&) {
    }
}

}  // namespace

std::string FindHelper(const std::string& programFolder) {
    return base::ProgramFileIn(programFolder, kHelperName);
}

void SetHelperPathForTesting(const std::string& path) {
    HelperOverride() = path;
}

void SetLimitsForTesting(const EngineLimits& limits) {
    Limits() = limits;
}

struct Engine::Impl {
    enum class State { Idle, Pausing, Pending, Succeeded, Failed };

    std::string profileFolder;
    std::unique_ptr<QProcess> process;
    PipeLines lines;
    int nextId = 0;
    int currentId = -1;
    State state = State::Idle;
    EnginePage page;
    std::string snapshot;  // the last fetch's document, as the helper serialised it
    std::string url;       // the outstanding fetch's address, as the helper gets it
    std::string keyword;   // in UTF-8
    Device device = Device::Desktop;
    std::string reason;
    bool windowShown = false;
    bool askedForPerson = false;
    bool helperMissing = false;
    bool profileUnusable = false;
    bool windowClosed = false;
    // Of the outstanding fetch: the helper was up when it went out; a message of it came; it was
    // sent again.
    bool sentToRunningHelper = false;
    bool heard = false;
    bool resent = false;
    bool unattended = false;
    std::string proxy;
    bool ready = false;
    long long helperWaitMs = kDefaultWaitMs;
    std::vector<std::vector<std::string>> testReplies;
    int starts = 0;
    QElapsedTimer startClock;
    double lastStartSeconds = 0;
    Pacer pacer{PauseRange{0, 0}};  // off until the owner sets the user's range
    QTimer pauseTimer;
    QTimer deadline;
    int logFd = -1;

    Impl() {
        pauseTimer.setSingleShot(true);
        // Coarse is close enough for a pause of seconds, and wakes the machine less.
        pauseTimer.setTimerType(Qt::CoarseTimer);
        QObject::connect(&pauseTimer, &QTimer::timeout, [this] { SendFetch(); });
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, [this] { Expired(); });
    }

    std::string LogPath() const { return profileFolder + kLogName; }

    void OpenLog() {
        if (logFd >= 0) ::close(logFd);
        logFd = -1;
        TrimLog(LogPath());
        // Without blocking, and only a file: a pipe by the log's name would hold the fetch, and
        // a link could send the helper's lines anywhere.
        logFd = ::open(LogPath().c_str(),
                       O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0644);
        struct stat st {};
        if (logFd >= 0 && (::fstat(logFd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(logFd);
            logFd = -1;
        }
        // Whatever the helper says then goes nowhere, never to the terminal.
        if (logFd < 0) logFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    }

    // The profile folder, made when it is not there; the reason it cannot be used otherwise.
    std::string ProfileProblem() const {
        ::mkdir(profileFolder.c_str(), 0755);
        struct stat st {};
        const std::string named = "the browser engine's folder " +
                                  base::PathForMessage(profileFolder) + " cannot be used: ";
        if (::stat(profileFolder.c_str(), &st) != 0) return named + ErrnoText(errno);
        if (!S_ISDIR(st.st_mode)) return named + "it is not a folder";
        if (::access(profileFolder.c_str(), R_OK | W_OK | X_OK) != 0)
            return named + ErrnoText(errno);
        return {};
    }

    void CloseLog() {
        if (logFd < 0) return;
        ::close(logFd);
        logFd = -1;
        TrimLog(LogPath());
    }

    // A line of the program's own beside the helper's, so the log says how a helper ended.
    void Log(const std::string& line) {
        if (logFd < 0) return;
        const std::string text = "Placewatch: " + line + "\n";
        [[maybe_unused]] const ssize_t n = ::write(logFd, text.data(), text.size());
    }

    bool EnsureRunning() {
        if (process && process->state() == QProcess::Running) return true;
        if (process) {
            QObject::disconnect(process.get(), nullptr, nullptr, nullptr);
            process.reset();
        }
        const std::string path = HelperPath();
        if (::access(path.c_str(), X_OK) != 0) {
            const int error = errno;
            helperMissing = error == ENOENT;
            reason = helperMissing ? kHelperMissingReason
                                   : "the browser engine (" + base::PathForMessage(path) +
                                         ") cannot be run: " + ErrnoText(error);
            return false;
        }
        reason = ProfileProblem();
        if (!reason.empty()) {
            profileUnusable = true;
            return false;
        }
        OpenLog();
        process = std::make_unique<QProcess>();
        // The helper's standard error is the log's (set in the child below), never the terminal.
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(process.get(), &QProcess::readyReadStandardOutput, [this] { Read(); });
        QObject::connect(process.get(), &QProcess::finished,
                         [this](int code, QProcess::ExitStatus status) { Ended(code, status); });
        lines.Clear();
        ready = false;
        helperWaitMs = kDefaultWaitMs;
        ++starts;
        startClock.start();
        // Paths are the file system's bytes, which a QString would read as UTF-8 and lose: the
        // child enters the helper's folder by its bytes and starts it from there, and the profile
        // folder travels escaped.
        const std::size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        const int errFd = logFd;
        process->setChildProcessModifier([folder, errFd] {
            if (::chdir(folder.c_str()) != 0) ::_exit(127);
            if (errFd >= 0) ::dup2(errFd, STDERR_FILENO);
        });
        QStringList arguments;
        // Offscreen, the helper knows no window reaches a person and fails such pages at once.
        if (unattended) arguments << QStringLiteral("--offscreen");
        if (!proxy.empty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("http_proxy"), QString::fromStdString(proxy));
            process->setProcessEnvironment(env);
        }
        arguments << QString::fromLatin1(EscapeArgument(profileFolder));
        process->start(QStringLiteral("./") + QFile::decodeName(QByteArray::fromStdString(name)),
                       arguments);
        // Only the process's own start is awaited here; the engine comes up in the background.
        if (process->waitForStarted(kHelperStartMs)) return true;
        reason = "the browser engine (" + name +
                 ") could not be started: " + platform::FromQString(process->errorString());
        Log(reason);
        return false;
    }

    void Read() {
        const QByteArray bytes = process->readAllStandardOutput();
        for (const std::string& line :
             lines.Append({bytes.constData(), std::size_t(bytes.size())})) {
            if (auto message = DecodeMessage(line)) Handle(*message);
            if (!process) return;  // a message ended the helper
        }
        if (!lines.Overlong()) return;
        // A line without end is no page: the helper is broken or lying, and would take memory
        // until the deadline.
        const std::string said = "the browser engine sent a line longer than " +
                                 std::to_string(kLongestLineBytes >> 20) + " MiB";
        Log(said + "; it was stopped");
        if (state == State::Pending) {
            reason = said + "; it was stopped and starts again for the next fetch";
            Settle(State::Failed);
        }
        KillHelper();
    }

    // A wait the helper announces, within bounds: a helper that says it waits for ever or for
    // no time keeps the wait it had.
    static long long ReadMs(const std::vector<std::string>& fields, long long otherwise) {
        if (fields.empty()) return otherwise;
        try {
            const long long ms = std::stoll(fields[0]);
            return ms > 0 ? std::min(ms, kLongestWaitMs) : otherwise;
        } catch (const std::exception&) {
            return otherwise;
        }
    }

    void StartDeadline(long long ms) { deadline.start(int(std::min<long long>(ms, INT_MAX))); }

    void Handle(const Message& message) {
        if (message.verb == "ready") {
            ready = true;
            lastStartSeconds = double(startClock.nsecsElapsed()) / 1e9;
            helperWaitMs = ReadMs(message.fields, helperWaitMs);
            // The fetch sent before the engine was up leaves now: its wait, and the pause before
            // the next request, count from here.
            if (state == State::Pending) {
                pacer.Started();
                if (!windowShown) StartDeadline(DeadlineMs());
            }
            return;
        }
        if (message.verb == "wait") {
            helperWaitMs = ReadMs(message.fields, helperWaitMs);
            return;
        }
        if (message.verb == "tested") {
            testReplies.push_back(message.fields);
            return;
        }
        // A reply of an earlier fetch (a stopped one, or one the deadline gave up) is dropped.
        if (message.fields.empty() || state != State::Pending ||
            message.fields[0] != std::to_string(currentId))
            return;
        heard = true;
        if (message.verb == "started") {
            pacer.Left();
            return;
        }
        if (message.verb == "shown") {
            // Nobody answers in an unattended run, whatever the helper says: its deadline stands.
            if (unattended) return;
            // The user answers the service now; only the user, or a stop, ends the wait.
            windowShown = true;
            deadline.stop();
        } else if (auto taken = ReadSnapshotMessage(message)) {
            Take(std::move(*taken));
        } else if (message.verb == "failed") {
            snapshot = FailedSnapshot(message).html;
            const std::string said = message.fields.size() > 1 ? message.fields[1] : "";
            askedForPerson = said == kNeedsPersonReason;
            windowClosed = said == kWindowClosedReason;
            reason = askedForPerson ? "the search service asked for a person to answer it, and "
                                      "no window can be shown here"
                     : said.empty() ? "the browser engine gave no reason"
                                    : platform::FromQString(QString::fromStdString(said));
            Settle(State::Failed);
        }
    }

    // The helper's snapshot, read as the plain client's pages are; the helper is then done with
    // the page, or shows the service's window for the user to answer.
    void Take(EngineSnapshot taken) {
        SnapshotReading reading = ReadSnapshot(taken);
        snapshot = std::move(taken.html);
        const std::string id = std::to_string(currentId);
        if (reading.kind == SnapshotReading::Kind::AskPerson) {
            Write({"show", {id}});
            return;
        }
        // Taken as soon as it stood still, it may still be writing its results: the helper takes
        // it again once it changed, or settled.
        if (reading.unread && taken.how.empty()) {
            Write({"again", {id}});
            return;
        }
        Write({"cancel", {id}});
        if (reading.kind == SnapshotReading::Kind::Failed) {
            // In UTF-8, as the helper's reasons are (a host's own letters among them).
            reason = platform::FromQString(QString::fromStdString(reading.reason));
            Settle(State::Failed);
            return;
        }
        // The engine speaks UTF-8; the scan works in the ANSI code page.
        for (std::string& link : reading.page.links)
            link = platform::FromQString(QString::fromStdString(link));
        for (auto& [block, link] : reading.page.features.links)
            link = platform::FromQString(QString::fromStdString(link));
        page = std::move(reading.page);
        Settle(State::Succeeded);
    }

    // The helper went away: an outstanding fetch has failed, the next one starts it anew.
    void Ended(int code, QProcess::ExitStatus status) {
        const std::string how = status == QProcess::CrashExit
                                    ? "it crashed"
                                    : "it ended with exit status " + std::to_string(code);
        Log("the browser engine ended: " + how);
        if (state != State::Pending) return;
        // A helper that was up before the fetch went out and ends before it says a word of it
        // was ending as the fetch went out (killed in the pause, say): the fetch goes to a new
        // helper, once, and costs no attempt. Out of this signal, as the process goes with it.
        if (sentToRunningHelper && !heard && !resent) {
            resent = true;
            state = State::Pausing;
            pauseTimer.start(0);
            return;
        }
        reason = "the browser engine (placewatch-browser) ended during the fetch (" + how + ")";
        Settle(State::Failed);
    }

    // The fetch outlived its deadline: the helper is stopped or its engine is held, so it goes.
    void Expired() {
        if (state != State::Pending) return;
        // A helper that never said it was ready has not started: the fetch never reached its
        // engine.
        reason =
            (ready ? "the browser engine did not answer within " + DurationWords(DeadlineMs())
                   : "the browser engine did not start within " + DurationWords(Limits().readyMs)) +
            "; it was stopped and starts again for the next fetch";
        Log(reason);
        Settle(State::Failed);
        KillHelper();
    }

    void KillHelper() {
        if (!process) return;
        QObject::disconnect(process.get(), nullptr, nullptr, nullptr);
        process->kill();  // SIGKILL: also ends a stopped process, and one that ignores SIGTERM
        process->waitForFinished(5000);
        // Later: this may run inside one of the process's own signals.
        process.release()->deleteLater();
    }

    // A helper that ended while the fetch waited for its turn is noticed before the fetch goes
    // out, so it costs no attempt: the fetch starts a new one.
    void NoticeEnded() {
        if (process && process->state() != QProcess::NotRunning) process->waitForFinished(0);
    }

    long long DeadlineMs() const { return helperWaitMs + Limits().marginMs; }

    void SendFetch() {
        if (state != State::Pausing) return;
        NoticeEnded();
        state = State::Pending;
        if (!EnsureRunning()) {
            Settle(State::Failed);
            return;
        }
        sentToRunningHelper = ready;
        Write(FetchMessage({currentId, url, keyword, device}));
        // A helper not yet up sends the request once it is (its "ready"); until then its start
        // counts too.
        if (ready) pacer.Started();
        StartDeadline(ready ? DeadlineMs() : Limits().readyMs);
    }

    void Settle(State outcome) {
        state = outcome;
        windowShown = false;
        deadline.stop();
        pauseTimer.stop();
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
        QObject::disconnect(p, nullptr, nullptr, nullptr);
        p->closeWriteChannel();  // the helper quits when its input ends
        // Time for the engine to write its cookies out before it goes.
        if (!p->waitForFinished(kHelperQuitMs)) {
            p->kill();
            p->waitForFinished(1000);
        }
    }
    impl_->process.reset();
    impl_->CloseLog();
}

void Engine::SetUnattended(bool unattended) {
    impl_->unattended = unattended;
}

void Engine::SetProxy(const std::string& proxy) {
    impl_->proxy = proxy;
}

void Engine::SetPause(PauseRange range) {
    impl_->pacer.SetRange(range);
}

void Engine::Start(const std::string& url, const std::string& keyword, Device device) {
    Impl& d = *impl_;
    d.Settle(Impl::State::Pausing);
    d.page = {};
    d.snapshot.clear();
    d.reason.clear();
    d.askedForPerson = false;
    d.helperMissing = false;
    d.profileUnusable = false;
    d.windowClosed = false;
    d.heard = d.resent = false;
    d.currentId = ++d.nextId;
    // The address exactly as the plain request puts it on its request line, over https.
    d.url = EngineAddress(platform::THTTPGet::EscapeForRequestLine(url));
    // The engine speaks UTF-8.
    d.keyword = platform::ToQString(keyword).toStdString();
    d.device = device;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(d.pacer.Remaining()).count();
    if (wait > 0) {
        d.pauseTimer.start(int(wait));
        return;
    }
    d.SendFetch();
}

bool Engine::Pending() const {
    return impl_->state == Impl::State::Pending || impl_->state == Impl::State::Pausing;
}

bool Engine::Pausing() const {
    return impl_->state == Impl::State::Pausing;
}

long long Engine::PauseLeftMs() const {
    const QTimer& timer = impl_->pauseTimer;
    if (Pausing()) return timer.isActive() ? std::max(0, timer.remainingTime()) : 0;
    if (Pending()) return 0;
    return std::chrono::ceil<std::chrono::milliseconds>(impl_->pacer.Remaining()).count();
}

void Engine::Cancel() {
    Impl& d = *impl_;
    if (d.state == Impl::State::Pending) d.Write({"cancel", {std::to_string(d.currentId)}});
    if (!Pending()) return;
    d.reason = "the fetch was stopped";
    d.Settle(Impl::State::Failed);
}

bool Engine::Succeeded() const {
    return impl_->state == Impl::State::Succeeded;
}

const EnginePage& Engine::Page() const {
    return impl_->page;
}

const std::string& Engine::Snapshot() const {
    return impl_->snapshot;
}

std::string Engine::FailureReason() const {
    return impl_->state == Impl::State::Failed ? impl_->reason : std::string();
}

bool Engine::AskedForPerson() const {
    return impl_->state == Impl::State::Failed && impl_->askedForPerson;
}

bool Engine::HelperMissing() const {
    return impl_->state == Impl::State::Failed && impl_->helperMissing;
}

bool Engine::WindowClosed() const {
    return impl_->state == Impl::State::Failed && impl_->windowClosed;
}

bool Engine::ProfileUnusable() const {
    return impl_->state == Impl::State::Failed && impl_->profileUnusable;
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

long long Engine::DeadlineMs() const {
    return impl_->DeadlineMs();
}

std::string Engine::LogPath() const {
    return impl_->LogPath();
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
