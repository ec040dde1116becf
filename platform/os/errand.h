#pragma once
// Work a thread hands to a helper thread and waits for (a pool thread that
// draws for it, a helper that runs some of its rows): the helper does it as
// the thread itself would. It holds the project when the thread does, so
// that its waits are judged by the rule as the thread's own
// (Platform::Os::ProjectHold), and its work is of the thread's kind, so that
// it stops where the thread's own work would (Platform::Os::stopRequested):
// a frame's helper gives way to an edit as the frame does. The thread's wait
// for the helper is then no wait for another's work but its own work, done
// elsewhere.
#include "platform/os/stop_request.h"

namespace Platform::Os {

class Errand {
public:
    // Made on the thread that hands the work out, as it does.
    Errand();

    // On the helper, around the work.
    class Scope {
    public:
        explicit Scope(const Errand& errand);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        bool marked_;
        WorkScope work_;
    };

private:
    bool held_;
    WorkKind kind_;
};

} // namespace Platform::Os
