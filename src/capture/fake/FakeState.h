// The fake backend's shared state and the pieces its objects are made of.
// Internal to the fake backend.
#pragma once

#include "FakeBackend.h"

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace capture::fake {

struct Outcome {
    bool scripted = false;
    HResult code = kOk;
    bool null = false;
};

struct Rule {
    Call call;
    HResult code;
    int skip;
    int times;
    bool null;
};

struct FakeBackend::State {
    std::deque<Device> devices;
    std::vector<Rule> rules;
    std::vector<Call> log;
    std::vector<std::uint32_t> sleeps;
    std::vector<std::optional<std::map<Key, std::uint32_t>>> readerConfigs;
    std::map<HResult, std::u16string> descriptions;
    int live = 0;
    int unshutSources = 0;
    int buffersReleasedLocked = 0;
    std::int64_t sampleCount = 0;
    bool logging = true;
    bool framesTold = true;

    Outcome Enter(Call call)
    {
        if (logging) log.push_back(call);
        Outcome outcome;
        for (Rule& rule : rules) {
            if (rule.call != call || rule.times == 0) continue;
            if (rule.skip > 0) {
                --rule.skip;
                continue;
            }
            if (!outcome.scripted) {
                if (rule.times > 0) --rule.times;
                outcome = {true, rule.null ? kOk : rule.code, rule.null};
            }
        }
        return outcome;
    }
};

using State = FakeBackend::State;

// Counts itself among the state's live objects.
class Tracked {
public:
    explicit Tracked(std::shared_ptr<State> state) : state_(std::move(state)) { ++state_->live; }
    ~Tracked() { --state_->live; }
    Tracked(const Tracked&) = delete;
    Tracked& operator=(const Tracked&) = delete;

protected:
    std::shared_ptr<State> state_;
};

// What a source's readers and controls share: which device (and which
// plugging of it) they belong to, and whether the source was shut down.
struct SourceState {
    std::size_t device;
    int plugs = 0;  // which plugging of the device it was opened on
    bool shutdown = false;
};

// kShutdown after the source's Shutdown, kDeviceNotConnected once its device
// was unplugged (also after it comes back: that is a new device).
inline HResult SourceUsable(const State& state, const SourceState& source)
{
    if (source.shutdown) return kShutdown;
    const Device& d = state.devices[source.device];
    if (!d.present || d.plugs != source.plugs) return kDeviceNotConnected;
    return kOk;
}

}  // namespace capture::fake
