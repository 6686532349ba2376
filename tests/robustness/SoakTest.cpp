// The soak: tens of thousands of ticks of the frame timer on the fake
// backend, with frames of changing formats and sizes (and broken ones),
// media-type changes, device switches through the settings dialog's OK and
// injected failures. Resident memory, heap in use and the count of live
// layer objects must be as flat at the last tick as after the first
// thousand, and pictures must keep coming.
//
// ORVANE_SOAK_TICKS sets the number of ticks (default 50000, at least 50000
// for the allowances below to mean what they say).
#include "SweepRig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>

#include <malloc.h>
#include <unistd.h>

using namespace capture;
using capture::fake::Call;
using capture::fake::Frame;
using capture::fake::TypeSpec;

namespace robustness {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Growth allowed between the sample after the first thousand ticks and the
// last one, over 49000 ticks or more:
// - heap in use (mallinfo2): the fake backend itself keeps every fault rule
//   scripted (20 bytes each, one every 13 ticks) and the configuration of
//   every reader made (about 150 bytes, a few per switch), under 100 KiB in
//   all (runs measured +90 KiB). 256 KiB still catches one leaked block of
//   the smallest size (32 bytes) every 6 ticks, one leaked frame buffer of
//   1 KiB every 200 ticks, or 2.5 KiB leaked per device switch.
// - resident memory (statm): moves in pages with what the allocator keeps
//   of the frames of changing sizes freed and made again every tick; runs
//   of 100000 ticks stayed within 0.3 MiB. 2 MiB catches a leak of 43 bytes
//   per tick, or of one frame buffer of 1 KiB every 25 ticks.
constexpr long kResidentAllowance = 2 << 20;
constexpr long kHeapAllowance = 256 << 10;

long ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

long HeapInUse()
{
    return static_cast<long>(mallinfo2().uordblks);
}

std::string MiB(long bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f MiB", bytes / 1048576.0);
    return text;
}

std::vector<std::uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The types the frames switch between: every format, odd and even sizes,
// top-down, bottom-up and padded rows, and motion JPEG.
std::vector<TypeSpec> SoakTypes()
{
    auto type = [](const Guid& subtype, std::uint32_t w, std::uint32_t h, std::int32_t stride) {
        TypeSpec typeSpec{subtype, PackPair(w, h), PackPair(30, 1), std::nullopt};
        if (stride != 0) typeSpec.defaultStride = static_cast<std::uint32_t>(stride);
        return typeSpec;
    };
    return {
        type(kSubtypeRgb32, 64, 48, 256),   type(kSubtypeRgb32, 33, 17, -132),
        type(kSubtypeRgb24, 160, 120, 480), type(kSubtypeRgb24, 31, 9, -96),
        type(kSubtypeNv12, 96, 64, 0),      type(kSubtypeNv12, 48, 30, 64),
        type(kSubtypeYuy2, 120, 90, 0),     type(kSubtypeYuy2, 7, 5, 14),
        type(kSubtypeUyvy, 80, 60, 176),    type(kSubtypeUyvy, 15, 3, 0),
        type(kSubtypeMjpg, 70, 46, 0),
    };
}

class Soak {
public:
    Soak()
        : jpegs_{ReadFile(std::string(ORVANE_CONVERT_DATA_DIR) + "/frame-420-70x46.jpg"),
                 ReadFile(std::string(ORVANE_CONVERT_DATA_DIR) + "/frame-422-70x46.jpg")}
    {
        for (std::size_t d = 0; d < 2; ++d) {
            rig_.backend.device(d).generate = [this](const TypeSpec& type) {
                return Generate(type);
            };
        }
        rig_.backend.SetCallLogging(false);
        rig_.Start();
    }

    void Run(int ticks)
    {
        for (int tick = 1; tick <= ticks; ++tick) {
            Step(tick);
            if (tick % 1000 == 0) Sample(tick);
            if (testing::Test::HasFatalFailure()) return;
        }
    }

    // Measured after the thousandth tick and after the last.
    struct Measure {
        int tick = 0;
        long resident = 0;
        long heap = 0;
        int live = 0;
    };
    std::vector<Measure> samples;
    int pictures = 0;
    int formatChanges = 0;
    int switches = 0;
    int failedSwitches = 0;
    int faults = 0;
    int brokenFrames = 0;

private:
    void Step(int tick)
    {
        MaybeChangeFormat(tick);
        MaybeInjectFault(tick);
        const wxBitmap before = rig_.frame->frameBitmap;
        Tick(*rig_.frame);
        if (rig_.frame->frameBitmap.IsOk() && !rig_.frame->frameBitmap.IsSameAs(before)) {
            ++pictures;
            ++picturesThisWindow_;
        }
        if (tick % 10 == 0) Paint(tick);
        if (tick % 500 == 0) Switch(tick);
    }

    Frame Generate(const TypeSpec& type)
    {
        ++generated_;
        Frame frame;
        if (type.subtype == kSubtypeMjpg) {
            frame.buffers = {jpegs_[generated_ % 2]};
        } else {
            const auto c = static_cast<std::uint8_t>(generated_ * 37);
            frame = SolidFrame(type, Rgb{c, static_cast<std::uint8_t>(255 - c), 90});
        }
        // Now and then a frame cut short, or a JPEG with garbage in it.
        if (generated_ % 17 == 0) {
            ++brokenFrames;
            std::vector<std::uint8_t>& bytes = frame.buffers[0];
            if (type.subtype == kSubtypeMjpg) {
                for (std::size_t i = bytes.size() / 3; i < bytes.size(); i += 7) bytes[i] ^= 0x5A;
            } else {
                bytes.resize(bytes.size() / 2);
            }
        }
        return frame;
    }

    // A media-type change announced with a frame of the new type.
    void MaybeChangeFormat(int tick)
    {
        if (tick % 7 != 0 || !rig_.camera().reader) return;
        const TypeSpec& type = types_[random_() % types_.size()];
        Frame frame = Generate(type);
        frame.newType = type;
        rig_.backend.device(CurrentDevice()).frames.push_back(std::move(frame));
        ++formatChanges;
    }

    // One call of the frame path fails or gives no object; now and then the
    // device stops answering for a while, as an unplugged one does.
    void MaybeInjectFault(int tick)
    {
        if (unplugged_ && tick % 2000 == 1040) {
            rig_.backend.Plug(*unplugged_);
            unplugged_.reset();
        }
        // A camera that went away is closed until it is back: faults for
        // calls it does not make would only pile up for the next camera.
        if (!rig_.camera().reader) return;
        if (tick % 2000 == 1000) {
            // Unplugged for 40 ticks: closed, then looked for again.
            unplugged_ = CurrentDevice();
            rig_.backend.Unplug(*unplugged_);
            ++faults;
            return;
        }
        if (tick % 13 != 0) return;
        static constexpr Call kCalls[] = {Call::ReadSample, Call::GetBufferByIndex,
                                          Call::Lock,       Call::GetCurrentMediaType,
                                          Call::GetUINT64,  Call::GetGUID};
        const Call call = kCalls[random_() % std::size(kCalls)];
        if (random_() % 2 == 0) {
            rig_.backend.Fail(call, kFail);
        } else {
            rig_.backend.ReturnNull(call);
        }
        ++faults;
    }

    void Paint(int tick)
    {
        rig_.frame->keepAspect = tick % 3000 < 1500;
        wxBitmap target(120 + tick % 7, 90);
        wxMemoryDC memory(target);
        rig_.frame->PaintPanel(memory, target.GetSize());
    }

    std::size_t CurrentDevice() { return rig_.camera().symbolicLink == u"link-B" ? 1 : 0; }

    // Double-click, the other camera, one of its sizes, OK; every fourth
    // switch fails (OK's reader cannot be made, with or without its
    // configuration), and another one opens the camera again.
    void Switch(int tick)
    {
        const bool fail = tick % 2000 == 0;
        const int other = static_cast<int>(1 - CurrentDevice());
        const unsigned pick = random_();
        const std::vector<std::string> boxes = rig_.Settings([&](SettingsDialog& dialog) {
            Pick(dialog.cameraCombo, other);
            Pick(dialog.resolutionCombo,
                 static_cast<int>(pick % std::max(1u, dialog.resolutionCombo->GetCount())));
            if (fail) rig_.backend.Fail(Call::CreateSourceReader, kBusy, 2);
            Click(dialog, wxID_OK);
        });
        ++switches;
        if (fail) {
            EXPECT_EQ(boxes.size(), 1u) << "tick " << tick;
        }
        // A fault injected for the frame path and still pending can also
        // hit the switch (a size read, a type fetched): reported the same way.
        EXPECT_EQ(boxes.empty(), static_cast<bool>(rig_.camera().reader)) << "tick " << tick;
        if (!rig_.camera().reader) {
            ++failedSwitches;
            rig_.Settings([&](SettingsDialog& dialog) {
                Pick(dialog.cameraCombo, other);
                Click(dialog, wxID_OK);
            });
            ++switches;
        }
        ASSERT_TRUE(rig_.camera().reader)
            << "tick " << tick << ": " << Narrow(rig_.camera().lastError);
        EXPECT_EQ(rig_.backend.LiveObjects(), 2) << "tick " << tick;
    }

    void Sample(int tick)
    {
        EXPECT_GT(picturesThisWindow_, 100)
            << "pictures keep coming, ticks " << tick - 999 << " to " << tick;
        picturesThisWindow_ = 0;
        EXPECT_EQ(rig_.backend.SourcesReleasedWithoutShutdown(), 0);
        EXPECT_EQ(rig_.backend.BuffersReleasedLocked(), 0);
        samples.push_back({tick, ResidentBytes(), HeapInUse(), rig_.backend.LiveObjects()});
    }

    Rig rig_;
    std::vector<std::vector<std::uint8_t>> jpegs_;
    std::vector<TypeSpec> types_ = SoakTypes();
    std::minstd_rand random_{20261212};
    std::uint64_t generated_ = 0;
    int picturesThisWindow_ = 0;
    std::optional<std::size_t> unplugged_;  // the camera unplugged now
};

TEST(Soak, MemoryAndLayerObjectsStayFlat)
{
    int ticks = 50000;
    if (const char* text = std::getenv("ORVANE_SOAK_TICKS")) ticks = std::atoi(text);
    ASSERT_GE(ticks, 50000);
    Soak soak;
    soak.Run(ticks);
    ASSERT_GE(soak.samples.size(), 2u);
    const Soak::Measure& first = soak.samples.front();
    const Soak::Measure& last = soak.samples.back();

    EXPECT_EQ(first.live, 2) << "the open reader and source";
    EXPECT_EQ(last.live, first.live);
    long maxResident = first.resident;
    for (const Soak::Measure& m : soak.samples) maxResident = std::max(maxResident, m.resident);
    if (!kAddressSanitizer) {
        EXPECT_LE(last.resident - first.resident, kResidentAllowance)
            << MiB(first.resident) << " at tick " << first.tick << ", " << MiB(last.resident)
            << " at the end";
        EXPECT_LE(last.heap - first.heap, kHeapAllowance)
            << first.heap << " bytes at tick " << first.tick << ", " << last.heap << " at the end";
    }
    std::printf("[ soak     ] %d ticks: %d pictures, %d format changes, %d broken frames, %d "
                "device switches "
                "(%d failed), %d faults injected\n",
                ticks, soak.pictures, soak.formatChanges, soak.brokenFrames, soak.switches,
                soak.failedSwitches, soak.faults);
    if (kAddressSanitizer) {
        std::printf("[ soak     ] memory not compared under AddressSanitizer (its quarantine holds "
                    "freed blocks); "
                    "live layer objects %d at tick %d, %d at tick %d\n",
                    first.live, first.tick, last.live, last.tick);
    } else {
        std::printf("[ soak     ] resident memory %s at tick %d, %s at tick %d (peak %s); heap in "
                    "use %ld -> %ld "
                    "bytes; live layer objects %d -> %d\n",
                    MiB(first.resident).c_str(), first.tick, MiB(last.resident).c_str(), last.tick,
                    MiB(maxResident).c_str(), first.heap, last.heap, first.live, last.live);
    }
}

}  // namespace
}  // namespace robustness
