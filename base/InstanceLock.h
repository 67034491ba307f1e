// One instance at a time: an advisory lock on a file, held until the object goes (or the process
// dies: the kernel releases it, so a crash never leaves a stale lock).
#pragma once

#include <string>

namespace base {

class InstanceLock {
public:
    // Tries once, never waits.
    explicit InstanceLock(const std::string& path);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Another process (or another open of the file in this one) holds the lock.
    bool HeldElsewhere() const { return heldElsewhere_; }
    // Ours. False also when the lock file can be neither made nor opened, as in a folder nothing
    // can be written into: the program then goes on without it rather than refuse to start.
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    bool heldElsewhere_ = false;
};

}  // namespace base
