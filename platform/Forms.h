// The application object: its title, the message loop and message processing, and Sleep.
#pragma once

#include <functional>
#include <string>

namespace platform {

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
    void ResetTerminatedForTesting() { terminated_ = false; }

private:
    bool ownsApp_ = false;
    bool terminated_ = false;
    void* app_ = nullptr;
};

// The one application object; set by TApplication's constructor.
extern TApplication* Application;

// Blocks the calling thread; no events are handled meanwhile.
void Sleep(unsigned milliseconds);
// Tests replace the pause (nullptr restores the real one).
void SetSleepForTesting(std::function<void(unsigned)> sleeper);

// Today's date in the user's short date format, as the desktop's locale gives it.
std::string ShortDateToday();

// From now on Qt's own debug, info and warning messages are dropped; its critical and fatal ones
// still reach standard error. For a run that promises to print nothing but errors.
void SilenceQtWarnings();

// Runs fn on the UI thread the next time it handles events (safe from any thread).
void PostToUiThread(std::function<void()> fn);

}  // namespace platform
