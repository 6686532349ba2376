/*
 * FindSameCamera makes two passes: bus position with name first, then link. LookPacing keeps one
 * deadline, which Due pushes on by kInterval, OpenFailed sets to kAfterFailedOpen and Reset
 * clears.
 */
#include "Reconnect.h"

namespace {

// Two texts disagree only when both are known.
bool Conflict(const std::u16string& a, const std::u16string& b)
{
    return !a.empty() && !b.empty() && a != b;
}

}  // namespace

std::optional<std::size_t> FindSameCamera(const CameraDevice& lost,
                                          const std::vector<CameraDevice>& listed)
{
    std::optional<std::size_t> atBus;
    // Skipped when the lost camera has no bus info, so empty values never match each other.
    if (!lost.busInfo.empty()) {
        for (std::size_t i = 0; i < listed.size(); ++i) {
            const CameraDevice& d = listed[i];
            if (d.busInfo != lost.busInfo || d.name != lost.name) continue;
            if (d.symbolicLink == lost.symbolicLink) return i;
            // The first bus-and-name match is kept, and is returned only when no later one also
            // shares the link.
            if (!atBus) atBus = i;
        }
    }
    if (atBus) return atBus;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const CameraDevice& d = listed[i];
        if (d.symbolicLink != lost.symbolicLink) continue;
        if (Conflict(d.busInfo, lost.busInfo) || Conflict(d.name, lost.name)) continue;
        return i;
    }
    return std::nullopt;
}

bool LookPacing::Due(Clock::time_point now)
{
    if (next && now < *next) return false;
    next = now + kInterval;
    return true;
}

void LookPacing::OpenFailed(Clock::time_point now)
{
    next = now + kAfterFailedOpen;
}

void LookPacing::Reset()
{
    next.reset();
}
