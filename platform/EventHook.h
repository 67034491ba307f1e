// Calls a function for one event type of one object; the controls hook their widgets' events
// through it.
#pragma once

#include <QEvent>
#include <QObject>
#include <functional>

namespace platform {

class EventHook : public QObject {
public:
    EventHook(QObject* target, std::function<bool(QEvent*)> fn)
        : QObject(target), fn_(std::move(fn)) {
        target->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override { return fn_(event); }

private:
    std::function<bool(QEvent*)> fn_;
};

}  // namespace platform
