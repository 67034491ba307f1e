// One TForm1 per test in a temporary state folder, its dialogs answered and recorded, the shell
// and the pause between attempts recorded, and the loopback search service as its proxy.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Seams.h"  // what the fixture sets, for tests that set it again
#include "support/FormAccess.h"
#include "support/ScratchFolder.h"
#include "support/TestDialogs.h"
#include "support/TestServer.h"
#include "window/GoogleU1.h"

namespace testsupport {

// A list's column as shown, row by row: the captions for sub < 0, else sub-item sub.
std::vector<std::string> Column(const platform::TListView& list, int sub);

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The window, created as at start-up (FormCreate runs) and shown.
    TForm1& Start();
    // Destroys the window as at exit (FormDestroy runs).
    void Exit();

    std::string StatePath(const std::string& name) const { return folder_ + name; }

    // Runs fn on the UI thread while the window waits for the current download.
    static void OnUi(std::function<void()> fn);

    // n links on a page; link i is "http://site<first+i>.example/page".
    static Response LinksPage(int first, int n);

    ScratchFolder scratch_;
    std::string folder_ = scratch_.Path("");
    std::unique_ptr<TForm1> form_;
    RecordingDialogs dialogs_;
    std::vector<unsigned> pauses_;
    std::vector<std::string> opened_;
    std::unique_ptr<TestServer> server_;
    std::unique_ptr<ProxyEnvironment> proxy_;
};

}  // namespace testsupport
