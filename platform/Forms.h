// The application object: its title, the message loop and message processing, and Sleep.
#pragma once

#include <functional>
#include <memory>
#include <string>

class QApplication;
class QObject;
class QSocketNotifier;
#include "platform/ShortDate.h"

namespace platform {

class TForm;

class TApplication {
public:
    // Creates the Qt application if none exists yet (tests make their own).
    TApplication(int& argc, char** argv);
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // The caption of the plain message boxes and of the error box.
    std::string Title = "Placewatch";

    // Handles every pending event and returns.
    void ProcessMessages();
    // Waits until at least one event arrives, handles what is pending and returns.
    void HandleMessage();
    // Runs the message loop until the main window has closed.
    int Run();

    // Set once the user asked the application to end (the main window's close was requested);
    // from then on message boxes close themselves at once.
    bool Terminated() const { return terminated_; }
    void Terminate() { terminated_ = true; }
    // Set once the desktop session ended or an end signal came (CloseOnSessionEnd): nobody waits
    // for a run in progress, so it stops as "Stop Search" stops it. Terminated() holds too.
    bool SessionEnded() const { return sessionEnded_; }
    void EndSession() { terminated_ = sessionEnded_ = true; }
    void ResetTerminatedForTesting() { terminated_ = sessionEnded_ = false; }

private:
    bool terminated_ = false;
    bool sessionEnded_ = false;
    std::unique_ptr<QApplication> app_;  // only when this object made it
};

// While it lives, the end of the desktop session and SIGTERM, SIGHUP and SIGINT ask the watched
// form to close, as its close box does, so the exit's save runs; a run in progress is stopped
// first (Application->SessionEnded() tells the form's close query). The signals only wake the
// event loop, where the close happens. From the first request on, every modal box closes as it
// shows, with the answer that changes nothing and its text on standard error: a box up before
// the main window shows no longer holds the program. With no form watched (before the window
// shows, and during the exit's save) a request is noted, so the save finishes.
class CloseOnSessionEnd {
public:
    CloseOnSessionEnd();
    ~CloseOnSessionEnd();
    CloseOnSessionEnd(const CloseOnSessionEnd&) = delete;
    CloseOnSessionEnd& operator=(const CloseOnSessionEnd&) = delete;

    // A request that came while no form was watched closes the next form watched, once it shows.
    void Watch(TForm* form);
    // A request has come: the program ends rather than show its window.
    bool Ended() const { return ended_; }
    // For a run without a window: each request calls stop instead, on the UI thread. An empty
    // stop goes back to closing the watched form.
    void WatchRun(std::function<void()> stop);

private:
    void CloseWatched();
    void CloseBoxes();
    TForm* form_ = nullptr;
    std::function<void()> stop_;
    bool requested_ = false;
    bool ended_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<QObject> boxCloser_;
};

// The one application object; set by TApplication's constructor.
extern TApplication* Application;

// Blocks the calling thread; no events are handled meanwhile.
void Sleep(unsigned milliseconds);
// Waits milliseconds while the window's messages are handled, or until goOn says no more; false
// when it said so. Tests' sleeper stands in for the wait, as for Sleep.
bool PauseHandlingMessages(unsigned milliseconds, const std::function<bool()>& goOn);

// From now on Qt's own debug, info and warning messages are dropped; its critical and fatal ones
// still reach standard error. For a run that promises to print nothing but errors.
void SilenceQtWarnings();

}  // namespace platform
