#include "support/WindowFixture.h"

#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/CodePage.h"
#include "base/Files.h"
#include "platform/Forms.h"
#include "platform/Seams.h"

namespace testsupport {

std::vector<std::string> Column(const platform::TListView& list, int sub) {
    std::vector<std::string> out;
    for (int row = 0; row < list.Count(); ++row)
        out.push_back(sub < 0 ? list.Caption(row) : list.SubItem(row, sub));
    return out;
}

void WindowTest::SetUp() {
    base::SetStateFolderForTesting(folder_);
    base::SetActiveCodePage(1252);
    platform::SetSleepForTesting([this](unsigned ms) { pauses_.push_back(ms); });
    platform::SetShellOpenForTesting([this](const std::string& t) { opened_.push_back(t); });
    if (platform::Application != nullptr) platform::Application->ResetTerminatedForTesting();
    SearchActive = false;
    FetchPending = false;
    FetchSucceeded = false;
    FetchedText.clear();
    server_ = std::make_unique<TestServer>();
    proxy_ = std::make_unique<ProxyEnvironment>(*server_);
}

void WindowTest::TearDown() {
    form_.reset();
    proxy_.reset();
    server_.reset();
    platform::SetSleepForTesting(nullptr);
    platform::SetShellOpenForTesting(nullptr);
    base::SetStateFolderForTesting("");
    if (platform::Application != nullptr) platform::Application->ResetTerminatedForTesting();
}

TForm1& WindowTest::Start() {
    form_ = std::make_unique<TForm1>();
    form_->ShowCentered();
    platform::Application->ProcessMessages();
    return *form_;
}

void WindowTest::Exit() {
    form_.reset();
}

void WindowTest::OnUi(std::function<void()> fn) {
    platform::PostToUiThread(std::move(fn));
}

Response WindowTest::LinksPage(int first, int n) {
    return Page(ResultPage(NumberedLinks(first, n)));
}

}  // namespace testsupport
