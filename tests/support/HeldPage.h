// A page the loopback service holds back, so a test can act in the state "the program waits for
// this page" instead of guessing when that is.
#pragma once

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

#include "support/TestServer.h"

namespace testsupport {

// A page the service answers only once released (or after 20 s), so a test can act while the
// program waits for it; Arrived() says its request has come. Released at the latest when it goes.
class HeldPage {
public:
    HeldPage() : released_(release_.get_future().share()) {}
    ~HeldPage() { Release(); }
    HeldPage(const HeldPage&) = delete;
    HeldPage& operator=(const HeldPage&) = delete;

    Response Hold(Response response) {
        return WithHook(std::move(response),
                        [arrived = arrived_, answered = answered_, released = released_] {
                            *arrived = true;
                            released.wait_for(std::chrono::seconds(20));
                            *answered = true;
                        });
    }
    bool Arrived() const { return *arrived_; }
    // The hook has returned: the page went out (or its wait ran out).
    bool Answered() const { return *answered_; }
    void Release() {
        if (!done_.exchange(true)) release_.set_value();
    }

private:
    std::shared_ptr<std::atomic<bool>> arrived_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> answered_ = std::make_shared<std::atomic<bool>>(false);
    std::promise<void> release_;
    std::shared_future<void> released_;
    std::atomic<bool> done_{false};
};

}  // namespace testsupport
