// What an asynchronous reader's answers leave for the next read, so that a
// read never waits: the newest sample (an older one nobody read is let go),
// the stream flags of every answer since the last read (a changed type is
// not lost with the sample it came with), or the failure that stopped the
// asking. One request is out at a time: each answer asks for the next one,
// and a read asks again when nothing is out.
#pragma once

#include "capture/Capture.h"

#include <cstdint>
#include <mutex>
#include <utility>

namespace capture {

template <class Held>
class AnswerSlot {
public:
    struct Answer {
        HResult result = kOk;
        std::uint32_t flags = 0;
        std::int64_t timestamp = 0;
        Held sample{};  // empty when none came
    };

    // An answer came, on the platform's thread. True: send the next request
    // now (none is out); false after a failure or the stream's end, which
    // the next read reports first.
    bool Arrived(HResult result, std::uint32_t flags, std::int64_t timestamp, Held sample)
    {
        const std::lock_guard lock(mutex_);
        if (Failed(result)) {
            held_ = Answer{result, 0, 0, Held{}};
            asking_ = false;
            return false;
        }
        if (Failed(held_.result)) return false;  // the failure is read first
        held_.flags |= flags;
        if (sample) {
            held_.sample = std::move(sample);
            held_.timestamp = timestamp;
        }
        asking_ = (flags & kStreamFlagEndOfStream) == 0;
        return asking_;
    }

    // A read: everything that came since the last one (a stream tick when
    // nothing did). ask tells the reader to send a request, which it reports
    // with Sent.
    Answer Take(bool* ask)
    {
        const std::lock_guard lock(mutex_);
        Answer answer = std::exchange(held_, Answer{});
        if (!answer.sample && Succeeded(answer.result)) answer.flags |= kStreamFlagStreamTick;
        *ask = !asking_;
        if (*ask) asking_ = true;
        return answer;
    }

    // The request a read was told to send could not be sent: asked again at
    // the next read.
    void NotSent()
    {
        const std::lock_guard lock(mutex_);
        asking_ = false;
    }

private:
    std::mutex mutex_;
    Answer held_;
    bool asking_ = false;
};

}  // namespace capture
