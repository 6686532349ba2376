// The PipeWire backend against a real daemon: the private one of
// with-pipewire.sh, with camera nodes the tests make (TestSourceNode). Run
// through with-pipewire.sh (ctest -L pipewire).
#include "TestSourceNode.h"
#include "capture/TextConvert.h"
#include "capture/pipewire/PwBackend.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace capture;
using namespace std::chrono_literals;
using capture::pipewire::PwBackend;
using pwtest::TestSourceNode;
using Clock = std::chrono::steady_clock;

namespace {

// Polls the condition until it holds (true) or the time is up (false). The
// default is generous: it costs nothing when things go right, and a loaded
// machine or a sanitizer build may take seconds for a link or a frame.
template <class Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds timeout = 60s)
{
    const auto deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

struct Listed {
    std::u16string name;
    std::u16string link;
};

std::u16string Text(Attributes& store, Key key)
{
    char16_t buffer[256];
    std::uint32_t length = 0;
    if (Failed(store.GetString(key, buffer, 256, &length))) return {};
    return {buffer, length};
}

std::u16string Utf16(const std::string& text)
{
    return {text.begin(), text.end()};
}

HResult List(Backend& backend, std::vector<Listed>* listed)
{
    listed->clear();
    std::unique_ptr<Attributes> config;
    backend.CreateAttributes(1, &config);
    config->SetGUID(Key::SourceType, kSourceTypeVideoCapture);
    std::vector<std::unique_ptr<Activate>> devices;
    const HResult hr = backend.EnumDeviceSources(config.get(), &devices);
    for (const auto& device : devices)
        listed->push_back({Text(*device, Key::FriendlyName), Text(*device, Key::SymbolicLink)});
    return hr;
}

bool IsListed(Backend& backend, const std::string& link)
{
    std::vector<Listed> listed;
    List(backend, &listed);
    return std::any_of(listed.begin(), listed.end(),
                       [&](const Listed& l) { return l.link == Utf16(link); });
}

// One reader of one camera node, as the program holds it.
struct Opened {
    SourceHandle source;
    std::unique_ptr<SourceReader> reader;
};

HResult Open(Backend& backend, const std::string& link, Opened* opened)
{
    std::unique_ptr<Attributes> config;
    backend.CreateAttributes(2, &config);
    config->SetGUID(Key::SourceType, kSourceTypeVideoCapture);
    config->SetString(Key::SymbolicLink, Utf16(link));
    std::unique_ptr<MediaSource> source;
    if (const HResult hr = backend.CreateDeviceSource(config.get(), &source); Failed(hr)) return hr;
    opened->source = SourceHandle(std::move(source));
    return backend.CreateSourceReader(opened->source.get(), nullptr, &opened->reader);
}

struct ModeOf {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Guid subtype;
};

ModeOf Describe(MediaType& type)
{
    ModeOf mode;
    std::uint64_t size = 0;
    type.GetUINT64(Key::FrameSize, &size);
    mode.width = static_cast<std::uint32_t>(size >> 32);
    mode.height = static_cast<std::uint32_t>(size);
    type.GetGUID(Key::Subtype, &mode.subtype);
    return mode;
}

std::vector<ModeOf> NativeModes(SourceReader& reader)
{
    std::vector<ModeOf> modes;
    for (std::uint32_t i = 0;; ++i) {
        std::unique_ptr<MediaType> type;
        if (Failed(reader.GetNativeMediaType(kFirstVideoStream, i, &type))) break;
        modes.push_back(Describe(*type));
    }
    return modes;
}

// Selects the native mode of that size.
HResult Select(SourceReader& reader, std::uint32_t width, std::uint32_t height)
{
    for (std::uint32_t i = 0;; ++i) {
        std::unique_ptr<MediaType> type;
        if (Failed(reader.GetNativeMediaType(kFirstVideoStream, i, &type))) return kInvalidMediaType;
        const ModeOf mode = Describe(*type);
        if (mode.width == width && mode.height == height)
            return reader.SetCurrentMediaType(kFirstVideoStream, type.get());
    }
}

struct Read {
    HResult result = kOk;
    std::uint32_t flags = 0;
    std::optional<std::uint64_t> number;  // the frame's own, when one came
    std::uint32_t bytes = 0;
    Clock::duration took{};
};

Read ReadOnce(SourceReader& reader)
{
    Read read;
    std::uint32_t stream = 0;
    std::int64_t timestamp = 0;
    std::unique_ptr<Sample> sample;
    const auto start = Clock::now();
    read.result = reader.ReadSample(kFirstVideoStream, 0, &stream, &read.flags, &timestamp, &sample);
    read.took = Clock::now() - start;
    if (!sample) return read;
    std::unique_ptr<MediaBuffer> buffer;
    if (Failed(sample->GetBufferByIndex(0, &buffer))) return read;
    const BufferLock lock(*buffer);
    if (!lock.locked()) return read;
    read.bytes = lock.length();
    read.number = pwtest::FrameNumber({lock.data(), lock.length()});
    return read;
}

// Reads every 10 ms until a frame numbered from `from` on comes (or a
// failure, or the time is up); older frames read meanwhile are passed over.
Read FrameFrom(SourceReader& reader, std::uint64_t from)
{
    Read read;
    WaitFor([&] {
        read = ReadOnce(reader);
        return Failed(read.result) || (read.number.has_value() && *read.number >= from);
    });
    return read;
}

// Reads every 10 ms until a frame comes (or a failure, or the time is up).
Read NextFrame(SourceReader& reader)
{
    return FrameFrom(reader, 0);
}

class PipeWireBackend : public testing::Test {
protected:
    void SetUp() override
    {
        if (!pwtest::OnPrivateDaemon()) GTEST_SKIP() << "needs with-pipewire.sh";
        ASSERT_NE(pipewire::PwLibrary::Get(), nullptr);
    }

    // A camera node of a name of this test's own.
    std::unique_ptr<TestSourceNode> StartNode(const std::string& name,
                                              std::vector<pwtest::Offer> offers = pwtest::DefaultOffers())
    {
        auto node = std::make_unique<TestSourceNode>(name, "Test Camera " + name, std::move(offers));
        EXPECT_TRUE(node->start()) << node->error();
        return node;
    }

    // A camera node of a name of this test's own, opened through backend
    // once that lists it.
    std::unique_ptr<TestSourceNode> StartAndOpen(Backend& backend, const std::string& name,
                                                 Opened* opened)
    {
        auto node = StartNode(name);
        EXPECT_TRUE(WaitFor([&] { return IsListed(backend, name); })) << name << " never listed";
        EXPECT_EQ(Open(backend, name, opened), kOk);
        return node;
    }
};

}  // namespace

TEST_F(PipeWireBackend, ListsCameraNodesByDescriptionWithTheNodeNameAsLink)
{
    PwBackend backend;
    auto node = StartNode("orvane-test-listed");
    ASSERT_TRUE(WaitFor([&] { return IsListed(backend, "orvane-test-listed"); }));
    std::vector<Listed> listed;
    ASSERT_EQ(List(backend, &listed), kOk);
    const auto it = std::find_if(listed.begin(), listed.end(),
                                 [](const Listed& l) { return l.link == u"orvane-test-listed"; });
    ASSERT_NE(it, listed.end());
    EXPECT_EQ(it->name, u"Test Camera orvane-test-listed");
}

TEST_F(PipeWireBackend, OffersTheNodesModesAndStreamsTheChosenOne)
{
    PwBackend backend;
    Opened opened;
    auto node = StartAndOpen(backend, "orvane-test-modes", &opened);
    ASSERT_TRUE(opened.reader);
    const std::vector<ModeOf> modes = NativeModes(*opened.reader);
    ASSERT_EQ(modes.size(), 2u);
    for (const ModeOf& mode : modes) EXPECT_EQ(mode.subtype, kSubtypeYuy2);
    EXPECT_EQ(modes[0].width, 640u);
    EXPECT_EQ(modes[1].width, 320u);

    ASSERT_EQ(Select(*opened.reader, 320, 240), kOk);
    const Read first = NextFrame(*opened.reader);
    ASSERT_EQ(first.result, kOk);
    ASSERT_TRUE(first.number.has_value());
    EXPECT_EQ(first.bytes, 320u * 240u * 2u);
    ASSERT_TRUE(node->negotiatedFormat().has_value());
    EXPECT_EQ(node->negotiatedFormat()->width, 320u);
    std::unique_ptr<MediaType> current;
    ASSERT_EQ(opened.reader->GetCurrentMediaType(kFirstVideoStream, &current), kOk);
    EXPECT_EQ(Describe(*current).width, 320u);
    EXPECT_EQ(Describe(*current).height, 240u);

    const Read second = NextFrame(*opened.reader);
    ASSERT_TRUE(second.number.has_value());
    EXPECT_GT(*second.number, *first.number);
}

// The reader gets the newest frame; those it was too slow for are skipped,
// never queued up behind it, and a read without a new frame does not wait.
TEST_F(PipeWireBackend, AReadGivesTheNewestFrameAndNeverWaits)
{
    PwBackend backend;
    Opened opened;
    auto node = StartAndOpen(backend, "orvane-test-newest", &opened);
    ASSERT_TRUE(opened.reader);
    const Read first = NextFrame(*opened.reader);
    ASSERT_TRUE(first.number.has_value());

    // A slow reader: nothing read while the node sends 60 frames.
    const std::uint64_t gapStart = node->framesSent();
    ASSERT_TRUE(WaitFor([&] { return node->framesSent() >= gapStart + 60; }))
        << node->framesSent() - gapStart << " frames sent";
    node->pause(true);
    const std::uint64_t sent = node->framesSent();  // the newest is sent - 1

    // Reads until the newest comes. Frames still on the way when the node
    // paused may come in meanwhile, however late the reader's thread runs:
    // but fewer than kInFlight, as the node cannot get further ahead of the
    // reader's stream than its buffers (at most 16) allow. A reader that
    // queued frames would start at first + 1, 60 behind.
    constexpr std::uint64_t kInFlight = 20;
    std::vector<std::uint64_t> got;
    HResult failure = kOk;
    WaitFor([&] {
        const Read read = ReadOnce(*opened.reader);
        failure = read.result;
        if (read.number) got.push_back(*read.number);
        return Failed(failure) || (!got.empty() && got.back() + 1 >= sent);
    });
    ASSERT_EQ(failure, kOk) << std::hex << failure;
    ASSERT_FALSE(got.empty()) << "no frame after the pause";
    ASSERT_EQ(got.back(), sent - 1) << "the newest frame comes";
    EXPECT_GE(got.front() + kInFlight, sent) << "the first read after " << *first.number << " gave "
                                             << got.front() << "; " << sent << " were sent";
    EXPECT_LE(got.size(), kInFlight);
    for (std::size_t i = 1; i < got.size(); ++i) EXPECT_GT(got[i], got[i - 1]);

    // Nothing more was sent and the newest was read: no read gives a frame.
    Clock::duration longest{};
    for (int i = 0; i < 20; ++i) {
        const Read idle = ReadOnce(*opened.reader);
        EXPECT_EQ(idle.result, kOk);
        EXPECT_FALSE(idle.number.has_value());
        EXPECT_NE(idle.flags & kStreamFlagStreamTick, 0u);
        longest = std::max(longest, idle.took);
    }
    std::printf("longest read without a frame: %.3f ms\n",
                std::chrono::duration<double, std::milli>(longest).count());
    node->pause(false);
    const Read resumed = NextFrame(*opened.reader);
    ASSERT_TRUE(resumed.number.has_value());
    EXPECT_GE(*resumed.number, sent);
}

// Told, not polled: the reader says when a frame came, and a read after the
// call finds it (or a newer one); gone, it is told nothing more.
TEST_F(PipeWireBackend, TheReaderTellsWhenAFrameArrives)
{
    PwBackend backend;
    Opened opened;
    auto node = StartAndOpen(backend, "orvane-test-told", &opened);
    ASSERT_TRUE(opened.reader);
    std::atomic<int> told{0};
    ASSERT_TRUE(opened.reader->TellFramesReady([&told] { ++told; }));
    // At once, so that a read connects the stream.
    ASSERT_TRUE(WaitFor([&] { return told >= 1; }));
    EXPECT_EQ(ReadOnce(*opened.reader).result, kOk);
    int seen = told;
    std::optional<std::uint64_t> last;
    for (int frame = 0; frame < 4; ++frame) {
        ASSERT_TRUE(WaitFor([&] { return told > seen; })) << "frame " << frame;
        const Read read = ReadOnce(*opened.reader);
        seen = told;  // after the read: a call for a frame it took counts as seen
        ASSERT_EQ(read.result, kOk);
        ASSERT_TRUE(read.number.has_value()) << "told, and no frame there (frame " << frame << ")";
        if (last) {
            EXPECT_GT(*read.number, *last);
        }
        last = read.number;
    }
    opened.reader.reset();
    const int atEnd = told;
    const std::uint64_t sent = node->framesSent();
    ASSERT_TRUE(WaitFor([&] { return node->framesSent() >= sent + 5; }));
    EXPECT_EQ(told, atEnd);
}

// A node that another program streams runs in that program's mode: a second
// reader asking for another size gets the running mode, and says so.
TEST_F(PipeWireBackend, TwoReadersShareANodeInTheModeItRuns)
{
    PwBackend first;
    PwBackend second;  // a second program: a connection of its own
    auto node = StartNode("orvane-test-shared");
    ASSERT_TRUE(WaitFor([&] { return IsListed(first, "orvane-test-shared"); }));
    ASSERT_TRUE(WaitFor([&] { return IsListed(second, "orvane-test-shared"); }));
    Opened a;
    ASSERT_EQ(Open(first, "orvane-test-shared", &a), kOk);
    ASSERT_EQ(Select(*a.reader, 640, 480), kOk);
    const Read firstOfA = NextFrame(*a.reader);
    ASSERT_TRUE(firstOfA.number.has_value());

    Opened b;
    ASSERT_EQ(Open(second, "orvane-test-shared", &b), kOk);
    ASSERT_EQ(Select(*b.reader, 320, 240), kOk);
    Read shared = NextFrame(*b.reader);
    ASSERT_EQ(shared.result, kOk);
    ASSERT_TRUE(shared.number.has_value());
    EXPECT_NE(shared.flags & kStreamFlagCurrentMediaTypeChanged, 0u);
    EXPECT_EQ(shared.bytes, 640u * 480u * 2u);
    std::unique_ptr<MediaType> current;
    ASSERT_EQ(b.reader->GetCurrentMediaType(kFirstVideoStream, &current), kOk);
    EXPECT_EQ(Describe(*current).width, 640u);
    EXPECT_EQ(Describe(*current).height, 480u);

    // Both keep getting frames: sent once both were linked, each newer than
    // the last one that reader got (a frame the first reader kept from
    // before would not do).
    std::uint64_t nextOfA = std::max(*firstOfA.number + 1, node->framesSent());
    std::uint64_t nextOfB = *shared.number + 1;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const Read ofA = FrameFrom(*a.reader, nextOfA);
        ASSERT_TRUE(ofA.number.has_value()) << std::hex << ofA.result;
        nextOfA = *ofA.number + 1;
        shared = FrameFrom(*b.reader, nextOfB);
        ASSERT_TRUE(shared.number.has_value()) << std::hex << shared.result;
        nextOfB = *shared.number + 1;
        EXPECT_EQ(shared.flags & kStreamFlagCurrentMediaTypeChanged, 0u);
    }
}

// Destroyed under a running stream, the node is a camera that went away; a
// node of the same name is that camera back.
TEST_F(PipeWireBackend, ANodeDestroyedMidStreamIsGoneAndComesBackByName)
{
    PwBackend backend;
    Opened opened;
    auto node = StartAndOpen(backend, "orvane-test-gone", &opened);
    ASSERT_TRUE(opened.reader);
    ASSERT_TRUE(NextFrame(*opened.reader).number.has_value());

    // Bounded, so that a daemon that stopped answering fails here.
    const std::string destroy =
        "timeout 60 pw-cli destroy " + std::to_string(node->nodeId()) + " >/dev/null";
    ASSERT_EQ(std::system(destroy.c_str()), 0) << destroy;
    Read read;
    ASSERT_TRUE(WaitFor([&] {
        read = ReadOnce(*opened.reader);
        return Failed(read.result);
    }));
    EXPECT_TRUE(IsDeviceGone(read.result)) << std::hex << read.result;
    // Asserted: else the old node would pass for the new one below.
    ASSERT_TRUE(WaitFor([&] { return !IsListed(backend, "orvane-test-gone"); }));
    // Gone stays gone for this reader.
    EXPECT_TRUE(IsDeviceGone(ReadOnce(*opened.reader).result));

    node.reset();
    auto back = StartNode("orvane-test-gone");
    ASSERT_TRUE(WaitFor([&] { return IsListed(backend, "orvane-test-gone"); }));
    Opened again;
    ASSERT_EQ(Open(backend, "orvane-test-gone", &again), kOk);
    EXPECT_TRUE(NextFrame(*again.reader).number.has_value());
}

// The daemon may remove the program's own stream (its session manager does,
// and so does `pw-cli destroy`) while the camera stays: no frame comes again,
// so the camera counts as gone and is looked for afresh.
TEST_F(PipeWireBackend, AStreamTheDaemonRemovesIsACameraGone)
{
    PwBackend backend;
    Opened opened;
    auto node = StartAndOpen(backend, "orvane-test-stream-removed", &opened);
    ASSERT_TRUE(opened.reader);
    ASSERT_TRUE(NextFrame(*opened.reader).number.has_value());

    // The stream's own node: the one video input on the tests' daemon.
    const char* destroyStream =
        "timeout 60 pw-dump | python3 -c 'import json, sys\n"
        "for o in json.load(sys.stdin):\n"
        "    p = (o.get(\"info\") or {}).get(\"props\") or {}\n"
        "    if o.get(\"type\", \"\").endswith(\"Node\") and p.get(\"media.class\") == \"Stream/Input/Video\": print(o[\"id\"])'"
        " | xargs -r -n1 timeout 60 pw-cli destroy >/dev/null";
    ASSERT_EQ(std::system(destroyStream), 0);
    Read read;
    ASSERT_TRUE(WaitFor([&] {
        read = ReadOnce(*opened.reader);
        return Failed(read.result);
    }));
    EXPECT_TRUE(IsDeviceGone(read.result)) << std::hex << read.result;
    // The camera itself is still there, and opens again.
    EXPECT_TRUE(IsListed(backend, "orvane-test-stream-removed"));
    Opened again;
    ASSERT_EQ(Open(backend, "orvane-test-stream-removed", &again), kOk);
    EXPECT_TRUE(NextFrame(*again.reader).number.has_value());
}

TEST_F(PipeWireBackend, ACameraNotThereIsNotFound)
{
    PwBackend backend;
    std::vector<Listed> listed;
    ASSERT_TRUE(WaitFor([&] { return List(backend, &listed) != kPending; }));
    Opened opened;
    EXPECT_EQ(Open(backend, "orvane-test-never-made", &opened), kFileNotFound);
}

TEST_F(PipeWireBackend, NoDaemonIsReportedInOneLine)
{
    // The default socket's name, changed to one no daemon listens on.
    setenv("PIPEWIRE_REMOTE", "orvane-no-such-daemon", 1);
    PwBackend backend;
    std::vector<Listed> listed;
    const auto start = Clock::now();
    EXPECT_EQ(List(backend, &listed), kServiceNotActive);
    std::printf("listing without a daemon took %.1f ms\n",
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    EXPECT_TRUE(listed.empty());
    EXPECT_EQ(backend.DescribeResult(kServiceNotActive), u"The PipeWire media server is not running.");
    unsetenv("PIPEWIRE_REMOTE");
}

namespace {

// The private daemon stopped (SIGSTOP) while it lives: it accepts
// connections and requests and answers none, as a hung one does.
class StoppedDaemon {
public:
    StoppedDaemon()
    {
        const char* pid = std::getenv("WITH_PIPEWIRE_DAEMON_PID");
        pid_ = pid != nullptr ? std::atoi(pid) : 0;
        if (pid_ > 0 && kill(pid_, SIGSTOP) != 0) pid_ = 0;
    }
    ~StoppedDaemon()
    {
        if (pid_ > 0) kill(pid_, SIGCONT);
    }
    StoppedDaemon(const StoppedDaemon&) = delete;
    StoppedDaemon& operator=(const StoppedDaemon&) = delete;
    bool stopped() const { return pid_ > 0; }

private:
    pid_t pid_ = 0;
};

}  // namespace

// Nothing waits for a daemon that does not answer: a new session's listing
// says it has not answered yet, and a camera the session was told of opens
// again with its modes and controls, all from what the daemon told before.
// Once the daemon answers, the new session lists the camera.
TEST_F(PipeWireBackend, NothingWaitsForADaemonThatDoesNotAnswer)
{
    PwBackend backend;
    Opened opened;
    auto node = StartAndOpen(backend, "orvane-test-stopped", &opened);
    ASSERT_TRUE(opened.reader);
    ASSERT_EQ(NextFrame(*opened.reader).result, kOk);
    PwBackend late;
    {
        const StoppedDaemon daemon;
        ASSERT_TRUE(daemon.stopped());
        std::vector<Listed> listed;
        EXPECT_EQ(List(late, &listed), kPending);
        EXPECT_EQ(late.DescribeResult(kPending),
                  u"The PipeWire media server has not answered yet.");

        Opened again;
        ASSERT_EQ(Open(backend, "orvane-test-stopped", &again), kOk);
        EXPECT_EQ(NativeModes(*again.reader).size(), NativeModes(*opened.reader).size());
        EXPECT_FALSE(NativeModes(*again.reader).empty());
        std::unique_ptr<CameraControls> controls;
        ASSERT_EQ(again.source.get()->GetControls(&controls), kOk);
        std::vector<ControlInfo> listedControls;
        EXPECT_EQ(controls->ListControls(&listedControls), kOk);
    }
    EXPECT_TRUE(WaitFor([&] { return IsListed(late, "orvane-test-stopped"); }));
}

namespace {

std::uint32_t CurrentStride(SourceReader& reader)
{
    std::unique_ptr<MediaType> current;
    if (Failed(reader.GetCurrentMediaType(kFirstVideoStream, &current))) return 0;
    std::uint32_t stride = 0;
    current->GetUINT32(Key::DefaultStride, &stride);
    return stride;
}

}  // namespace

// A producer whose chunks claim a row length the frame cannot have (shorter
// than a row, or rows running past the chunk): the rows stay as the format
// has them, so that every frame can still be shown.
TEST_F(PipeWireBackend, AStrideTheFrameCannotHaveIsNotTaken)
{
    PwBackend backend;
    Opened opened;
    auto node = StartAndOpen(backend, "orvane-test-stride", &opened);
    ASSERT_TRUE(opened.reader);
    ASSERT_EQ(Select(*opened.reader, 640, 480), kOk);
    ASSERT_EQ(NextFrame(*opened.reader).result, kOk);
    EXPECT_EQ(CurrentStride(*opened.reader), 1280u);
    for (const std::int32_t claimed : {4, 0x7fffffff, 1282}) {
        SCOPED_TRACE(claimed);
        node->claimStride(claimed);
        const std::uint64_t after = node->framesSent();
        const Read read = FrameFrom(*opened.reader, after + 1);
        ASSERT_EQ(read.result, kOk);
        ASSERT_TRUE(read.number.has_value());
        EXPECT_EQ(read.bytes, 640u * 480u * 2u);
        EXPECT_EQ(CurrentStride(*opened.reader), 1280u);
    }
}

// Node names are not unique: two nodes of one name are listed under links of
// their own (the one made first keeps the name), and each link streams its
// own node.
TEST_F(PipeWireBackend, NodesSharingANameAreEachStreamedByTheirOwnLink)
{
    PwBackend backend;
    auto first = StartNode("orvane-test-twin", {{SPA_VIDEO_FORMAT_YUY2, {{640, 480}}, 30}});
    auto second = StartNode("orvane-test-twin", {{SPA_VIDEO_FORMAT_YUY2, {{320, 240}}, 30}});
    std::vector<std::u16string> links;
    ASSERT_TRUE(WaitFor([&] {
        std::vector<Listed> listed;
        List(backend, &listed);
        links.clear();
        for (const Listed& l : listed)
            if (l.link.starts_with(u"orvane-test-twin")) links.push_back(l.link);
        return links.size() == 2;
    }));
    std::sort(links.begin(), links.end());
    EXPECT_EQ(links[0], u"orvane-test-twin");
    EXPECT_TRUE(links[1].starts_with(u"orvane-test-twin#")) << Utf16ToUtf8(links[1]);

    Opened opened;
    ASSERT_EQ(Open(backend, Utf16ToUtf8(links[1]), &opened), kOk);
    const std::vector<ModeOf> modes = NativeModes(*opened.reader);
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0].width, 320u);
    ASSERT_EQ(Select(*opened.reader, 320, 240), kOk);
    const Read read = NextFrame(*opened.reader);
    ASSERT_EQ(read.result, kOk);
    EXPECT_EQ(read.bytes, 320u * 240u * 2u);
    EXPECT_TRUE(second->negotiatedFormat().has_value());
    EXPECT_FALSE(first->negotiatedFormat().has_value()) << "the other node of the name";
}
