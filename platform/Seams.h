// Every place where a test or a benchmark stands in for the desktop, listed in one header: the
// user's answers to dialogs, the shell's open, the pause between attempts and work handed to the
// UI thread while the window waits in a download are declared here; the few that live with what
// they replace are named at the end. A null function or an empty folder restores the real one.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "base/Files.h"  // SetStateFolderForTesting

namespace platform {

class DialogProvider;  // Dialogs.h

// Every modal dialog is answered by the provider; nullptr restores the real dialogs. Not owned.
// Returns the provider it replaces. The scheduled run sets its console dialogs through it too.
DialogProvider* SetDialogProvider(DialogProvider* provider);

// LaunchDocument hands its target to opener instead of the desktop.
void SetShellOpenForTesting(std::function<void(const std::string&)> opener);
// LaunchDocument starts this program in place of the desktop's opener (empty restores it).
void SetDesktopOpenerForTesting(const std::string& program);

// The next download loads libcurl from file (a path) instead of by its soname (empty: by its
// soname again); the library loaded before stays mapped.
void SetCurlLibraryForTesting(const std::string& file);

// Sleep calls sleeper instead of blocking.
void SetSleepForTesting(std::function<void(unsigned)> sleeper);

// The frame the desktop draws around a window (the width and height it adds), as the desktop
// tells it at the moment asked, in place of Qt's; a window manager tells it late.
void SetWindowFrameForTesting(std::function<std::pair<int, int>()> frame);

// Runs fn on the UI thread the next time it handles events (safe from any thread).
void PostToUiThread(std::function<void()> fn);

// Kept with what they stand in for, in their own layers:
// - base::SetStateFolderForTesting (base/Files.h), the folder of the state files;
// - TApplication::ResetTerminatedForTesting (platform/Forms.h), so the next test's window can
// close;
// - history::SetClockForTesting (history/HistoryStore.h), the position history's clock;
// - browser::SetHelperPathForTesting (browser/Engine.h), the engine helper the program starts;
// - history::SetChartForTesting (history/HistoryChart.h), the History window's chart library.

}  // namespace platform
