// The asynchronous source reader end to end on the system's own Media
// Foundation, over a live source of our own whose frames carry their numbers:
// what a read gives, when the reader's owner is told, and that nothing is
// told, kept or leaked once the reader is gone.
#include "MfObjects.h"
#include "ScriptedVideoSource.h"
#include "WindowsTestSupport.h"
#include "capture/Capture.h"

#include <mfapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace {

using namespace capture;
using namespace std::chrono_literals;

// The reader's "a frame may be ready" calls. Shared with the function the
// reader holds, so that a call coming too late finds it still there.
class Told {
public:
    void Tell()
    {
        {
            const std::lock_guard lock(mutex_);
            ++count_;
        }
        changed_.notify_all();
    }
    unsigned Count()
    {
        const std::lock_guard lock(mutex_);
        return count_;
    }
    // Waits until more than *seen calls came, then sets *seen to how many.
    bool WaitBeyond(unsigned* seen)
    {
        std::unique_lock lock(mutex_);
        const bool came = changed_.wait_for(lock, 60s, [&] { return count_ > *seen; });
        *seen = count_;
        return came;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    unsigned count_ = 0;
};

struct Read {
    HResult result = kFail;
    std::uint32_t flags = 0;
    std::int64_t timestamp = 0;
    std::unique_ptr<Sample> sample;
};

Read ReadOnce(SourceReader& reader)
{
    Read read;
    std::uint32_t stream = 99;
    read.result = reader.ReadSample(kFirstVideoStream, 0, &stream, &read.flags, &read.timestamp,
                                    &read.sample);
    return read;
}

// The number every pixel of the frame carries; none when the frame is not
// one whole frame of a single number.
std::optional<std::uint32_t> FrameNumber(Sample& sample)
{
    std::unique_ptr<MediaBuffer> buffer;
    if (Failed(sample.GetBufferByIndex(0, &buffer)) || !buffer) return std::nullopt;
    BufferLock lock(*buffer);
    if (!lock.locked() || lock.length() != kScriptedFrameBytes) return std::nullopt;
    std::uint32_t first = 0;
    std::memcpy(&first, lock.data(), 4);
    for (std::uint32_t i = 4; i < lock.length(); i += 4) {
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, lock.data() + i, 4);
        if (pixel != first) return std::nullopt;
    }
    return first;
}

// Wine's reader locks a shared work queue and unlocks it as its last
// reference goes. When a read or an answer still on that queue holds the last
// reference (the reader let go while frames flow) and no one else holds the
// queue, Wine shuts the queue down from one of its own threads, waits for that
// very thread forever and keeps the lock every later reader needs. Holding the
// queue for the program's life keeps the reader's unlock from being the last.
bool KeepSharedWorkQueueUnderWine()
{
    static const bool kept = [] {
        DWORD queue = 0;
        return !RunningUnderWine() || SUCCEEDED(MFLockSharedWorkQueue(L"", 0, nullptr, &queue));
    }();
    return kept;
}

class MfAsyncReader : public testing::Test {
protected:
    void SetUp() override
    {
        com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ASSERT_TRUE(SUCCEEDED(com));
        ASSERT_EQ(backend.Startup(), kOk);
        started = true;
        ASSERT_TRUE(KeepSharedWorkQueueUnderWine());
        Open();
    }
    void TearDown() override
    {
        reader.reset();
        if (source) source->Shutdown();
        source.reset();
        scripted.Reset();
        if (started) backend.Shutdown();
        if (SUCCEEDED(com)) CoUninitialize();
    }

    // A new source and a reader over it, as the camera code opens them.
    void Open()
    {
        log = std::make_shared<ScriptedVideoLog>();
        told = std::make_shared<Told>();
        scripted = ScriptedVideoSource::Create(log);
        ASSERT_TRUE(scripted);
        scripted->AddRef();  // the layer's source holds its own reference
        source = std::make_unique<mf::MfSource>(com::ComPtr<IMFMediaSource>(scripted.Get()));
        ASSERT_EQ(backend.CreateSourceReader(source.get(), nullptr, &reader), kOk);
        ASSERT_TRUE(reader);
    }

    // Waits for each call after *seen and reads, until a read gives a frame.
    std::optional<std::pair<std::uint32_t, std::int64_t>> ReadNextFrame(unsigned* seen)
    {
        for (;;) {
            if (!told->WaitBeyond(seen)) {
                ADD_FAILURE() << "not told of a frame within 60 s; " << log->Now();
                return std::nullopt;
            }
            Read read = ReadOnce(*reader);
            if (Failed(read.result)) {
                ADD_FAILURE() << "read failed: " << std::hex << read.result;
                return std::nullopt;
            }
            if (!read.sample) continue;  // told of an answer without a frame
            EXPECT_EQ(read.flags & kStreamFlagStreamTick, 0u);
            const auto number = FrameNumber(*read.sample);
            if (!number) {
                ADD_FAILURE() << "the frame is not one the source made";
                return std::nullopt;
            }
            return std::make_pair(*number, read.timestamp);
        }
    }

    // The reader goes first, then the source; the fence is the system's
    // reader letting go of every object and sample of the source, after which
    // nothing is left that could answer.
    void CloseAndCheckNothingLeaks()
    {
        reader.reset();
        const unsigned toldAtClose = told->Count();
        // The system's reader shuts its source down when it goes; a second
        // shutdown is refused as on any source.
        const HResult shut = source->Shutdown();
        EXPECT_TRUE(shut == kOk || shut == kShutdown) << std::hex << shut;
        source.reset();
        scripted.Reset();
        ASSERT_TRUE(log->WaitUntil([](const auto& c) { return c.liveObjects == 0; }))
            << "the source or its stream is still referenced 60 s after the reader went; "
            << log->Now();
        ASSERT_TRUE(log->WaitUntil([](const auto& c) { return c.liveSamples == 0; }))
            << "samples are still referenced 60 s after the reader went; " << log->Now();
        EXPECT_EQ(log->Now().shutdowns, 1u);
        EXPECT_EQ(told->Count(), toldAtClose) << "told after the reader was gone";
    }

    Backend& backend = PlatformBackend();
    HRESULT com = E_FAIL;
    bool started = false;
    std::shared_ptr<ScriptedVideoLog> log;
    std::shared_ptr<Told> told;
    com::ComPtr<ScriptedVideoSource> scripted;  // ours, to say what is answered
    std::unique_ptr<mf::MfSource> source;
    std::unique_ptr<SourceReader> reader;
};

TEST_F(MfAsyncReader, ReadsTakeTheNewestFrameAndNeverWait)
{
    std::unique_ptr<MediaType> type;
    ASSERT_EQ(reader->GetCurrentMediaType(kFirstVideoStream, &type), kOk);
    Guid subtype;
    std::uint64_t size = 0;
    EXPECT_EQ(type->GetGUID(Key::Subtype, &subtype), kOk);
    EXPECT_EQ(subtype, kSubtypeRgb32);
    EXPECT_EQ(type->GetUINT64(Key::FrameSize, &size), kOk);
    EXPECT_EQ(size, PackPair(kScriptedWidth, kScriptedHeight));

    // Told once at once, before anything was asked of the source.
    ASSERT_TRUE(reader->TellFramesReady([told = told] { told->Tell(); }));
    EXPECT_EQ(told->Count(), 1u);
    EXPECT_EQ(log->Now().requests, 0u);

    // The first read finds nothing and asks.
    Read first = ReadOnce(*reader);
    EXPECT_EQ(first.result, kOk);
    EXPECT_EQ(first.flags, kStreamFlagStreamTick);
    EXPECT_FALSE(first.sample);
    ASSERT_TRUE(log->WaitUntil([](const auto& c) { return c.requests >= 1; }))
        << "the first read asked the source for nothing; " << log->Now();
    EXPECT_GE(log->Now().starts, 1u);

    // The source answers nothing it was not allowed to: a read gives the
    // tick instead of waiting.
    Read idle = ReadOnce(*reader);
    EXPECT_EQ(idle.result, kOk);
    EXPECT_NE(idle.flags & kStreamFlagStreamTick, 0u);
    EXPECT_FALSE(idle.sample);

    unsigned seen = told->Count();
    std::uint32_t last = 0;
    for (int round = 0; round < 4; ++round) {
        scripted->AllowFrames(1);
        const auto frame = ReadNextFrame(&seen);
        ASSERT_TRUE(frame) << "round " << round;
        EXPECT_GT(frame->first, last) << "round " << round;
        EXPECT_EQ(frame->second, frame->first * kScriptedFrameDuration);
        last = frame->first;

        Read again = ReadOnce(*reader);
        EXPECT_EQ(again.result, kOk);
        EXPECT_NE(again.flags & kStreamFlagStreamTick, 0u) << "round " << round;
        EXPECT_FALSE(again.sample) << "round " << round;
    }

    // Three frames come while nobody reads: each is told, and the read takes
    // the newest; the two before it are let go.
    const unsigned before = seen;
    scripted->AllowFrames(3);
    while (seen < before + 3) ASSERT_TRUE(told->WaitBeyond(&seen)) << log->Now();
    {
        Read newest = ReadOnce(*reader);
        EXPECT_EQ(newest.result, kOk);
        ASSERT_TRUE(newest.sample);
        EXPECT_EQ(FrameNumber(*newest.sample), last + 3);
        EXPECT_EQ(newest.timestamp, (last + 3) * kScriptedFrameDuration);
        EXPECT_EQ(newest.flags & kStreamFlagStreamTick, 0u);
    }
    EXPECT_TRUE(log->WaitUntil([](const auto& c) { return c.liveSamples == 0; }))
        << "frames nobody will read are kept; " << log->Now();

    CloseAndCheckNothingLeaks();
}

// Frames still on their way as the reader goes are what could be told too
// late; how many are on their way then is up to the system's threads, so the
// reader is opened and let go while frames flow several times over.
TEST_F(MfAsyncReader, OnceTheReaderIsGoneNothingIsToldAndNothingLeaks)
{
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        if (round > 0) {
            ASSERT_NO_FATAL_FAILURE(Open());
        }
        ASSERT_TRUE(reader->TellFramesReady([told = told] { told->Tell(); }));
        Read first = ReadOnce(*reader);
        EXPECT_EQ(first.flags, kStreamFlagStreamTick);
        ASSERT_TRUE(log->WaitUntil([](const auto& c) { return c.requests >= 1; })) << log->Now();

        // With every request answered, frames keep coming without any read:
        // the reader asks for each next one itself and tells of each.
        const unsigned asked = log->Now().requests;
        unsigned seen = told->Count();
        scripted->AnswerFreely();
        ASSERT_TRUE(log->WaitUntil([&](const auto& c) { return c.requests >= asked + 20; }))
            << "the reader stopped asking; " << log->Now();
        while (seen < 10) ASSERT_TRUE(told->WaitBeyond(&seen)) << log->Now();

        ASSERT_NO_FATAL_FAILURE(CloseAndCheckNothingLeaks());
    }
}

}  // namespace
