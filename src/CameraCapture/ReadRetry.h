// How often to read from a camera whose reads fail without its going away: a
// stream that will not start (no USB bandwidth left for the mode, an I/O
// error) would otherwise be set up again at every tick, on the UI thread.
#pragma once

#include <chrono>
#include <optional>

// A run of failed reads: the first is tried again at the next tick (one
// failed read is often just that), the second is the one to report and is
// tried again a second later, the later ones every five seconds. A picture
// ends the run.
class ReadRetry {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::seconds kAfterSecondFailure{1};
    static constexpr std::chrono::seconds kAfterLaterFailures{5};

    // True when a read may be made now.
    bool Due(Clock::time_point now) const;
    // A read failed at now; true when this failure is the one to report.
    bool Failed(Clock::time_point now);
    // A picture came, or another camera was opened: a new run starts.
    void Reset();

    int failures() const { return failures_; }

private:
    int failures_ = 0;
    std::optional<Clock::time_point> next_;
};
