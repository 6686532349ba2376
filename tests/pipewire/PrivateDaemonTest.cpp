// The tests' PipeWire set-up, proved with consumers of the tests' own: the
// camera node of TestSourceNode is listed on the private daemon of
// with-pipewire.sh, WirePlumber links a consumer that names it, frames come
// in the agreed format with rising numbers, and the node goes away when the
// daemon destroys it. Run through with-pipewire.sh (ctest -L pipewire).
#include "TestSourceNode.h"

#include <gtest/gtest.h>
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <turbojpeg.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using pwtest::kMjpeg;
using pwtest::Mode;
using pwtest::TestSourceNode;
using Clock = std::chrono::steady_clock;
using Properties = std::map<std::string, std::string>;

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

// A connection to the daemon on a loop thread of its own, and the nodes its
// registry lists.
class Connection {
public:
    Connection()
    {
        pw_init(nullptr, nullptr);
        loop_ = pw_thread_loop_new("test-consumers", nullptr);
        context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
        pw_thread_loop_start(loop_);
        Lock lock(*this);
        core_ = pw_context_connect(context_, nullptr, 0);
        if (!core_) return;
        registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
        static const pw_registry_events events = [] {
            pw_registry_events e{};
            e.version = PW_VERSION_REGISTRY_EVENTS;
            e.global = OnGlobal;
            e.global_remove = OnGlobalRemove;
            return e;
        }();
        pw_registry_add_listener(registry_, &registryListener_, &events, this);
    }
    ~Connection()
    {
        {
            Lock lock(*this);
            if (registry_) pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
            if (core_) pw_core_disconnect(core_);
        }
        pw_thread_loop_stop(loop_);
        pw_context_destroy(context_);
        pw_thread_loop_destroy(loop_);
    }

    // Holds the loop thread off while pw_ calls are made from another thread.
    struct Lock {
        explicit Lock(Connection& c) : loop(c.loop_) { pw_thread_loop_lock(loop); }
        ~Lock() { pw_thread_loop_unlock(loop); }
        pw_thread_loop* loop;
    };

    pw_core* core() const { return core_; }

    // The properties of the listed node with this id, nothing when none is.
    std::optional<Properties> node(std::uint32_t id) const
    {
        std::lock_guard lock(mutex_);
        auto it = nodes_.find(id);
        if (it == nodes_.end()) return std::nullopt;
        return it->second;
    }

private:
    static void OnGlobal(void* data, std::uint32_t id, std::uint32_t, const char* type,
                         std::uint32_t, const spa_dict* props)
    {
        if (std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0) return;
        auto& self = *static_cast<Connection*>(data);
        Properties properties;
        const spa_dict_item* item;
        if (props) spa_dict_for_each(item, props) properties[item->key] = item->value;
        std::lock_guard lock(self.mutex_);
        self.nodes_[id] = std::move(properties);
    }
    static void OnGlobalRemove(void* data, std::uint32_t id)
    {
        auto& self = *static_cast<Connection*>(data);
        std::lock_guard lock(self.mutex_);
        self.nodes_.erase(id);
    }

    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_registry* registry_ = nullptr;
    spa_hook registryListener_{};
    mutable std::mutex mutex_;
    std::map<std::uint32_t, Properties> nodes_;
};

// What a consumer asks for: a format in one size, or in any size (0 x 0).
struct Want {
    std::uint32_t format;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// A capture stream that names the node in target.object, as the program's
// does, and keeps the numbers of the frames it gets. Without DONT_RECONNECT,
// WirePlumber would link it to another camera when its own goes away.
class Consumer {
public:
    Consumer(Connection& pw, const std::string& target, Want want) : pw_(pw)
    {
        Connection::Lock lock(pw_);
        stream_ = pw_stream_new(pw.core(), "test-consumer",
                                pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                                  "Capture", PW_KEY_MEDIA_ROLE, "Camera",
                                                  PW_KEY_TARGET_OBJECT, target.c_str(), nullptr));
        static const pw_stream_events events = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = OnStateChanged;
            e.param_changed = OnParamChanged;
            e.process = OnProcess;
            return e;
        }();
        pw_stream_add_listener(stream_, &listener_, &events, this);

        std::uint8_t buffer[512];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        spa_pod_frame object{}, choice{};
        spa_pod_builder_push_object(&b, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
        spa_pod_builder_prop(&b, SPA_FORMAT_mediaType, 0);
        spa_pod_builder_id(&b, SPA_MEDIA_TYPE_video);
        spa_pod_builder_prop(&b, SPA_FORMAT_mediaSubtype, 0);
        spa_pod_builder_id(&b,
                           want.format == kMjpeg ? SPA_MEDIA_SUBTYPE_mjpg : SPA_MEDIA_SUBTYPE_raw);
        if (want.format != kMjpeg) {
            spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_format, 0);
            spa_pod_builder_id(&b, want.format);
        }
        spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_size, 0);
        if (want.width == 0) {
            spa_pod_builder_push_choice(&b, &choice, SPA_CHOICE_Range, 0);
            spa_pod_builder_rectangle(&b, 640, 480);
            spa_pod_builder_rectangle(&b, 1, 1);
            spa_pod_builder_rectangle(&b, 8192, 8192);
            spa_pod_builder_pop(&b, &choice);
        } else {
            spa_pod_builder_rectangle(&b, want.width, want.height);
        }
        spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_framerate, 0);
        spa_pod_builder_push_choice(&b, &choice, SPA_CHOICE_Range, 0);
        spa_pod_builder_fraction(&b, 30, 1);
        spa_pod_builder_fraction(&b, 0, 1);
        spa_pod_builder_fraction(&b, 1000, 1);
        spa_pod_builder_pop(&b, &choice);
        const spa_pod* params[] = {static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &object))};
        connected_ = pw_stream_connect(stream_, PW_DIRECTION_INPUT, PW_ID_ANY,
                                       static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT |
                                                                    PW_STREAM_FLAG_MAP_BUFFERS |
                                                                    PW_STREAM_FLAG_DONT_RECONNECT),
                                       params, 1);
    }
    ~Consumer()
    {
        Connection::Lock lock(pw_);
        pw_stream_destroy(stream_);
    }

    int connected() const { return connected_; }
    std::vector<std::uint64_t> numbers() const
    {
        std::lock_guard lock(mutex_);
        return numbers_;
    }
    pw_stream_state state() const
    {
        std::lock_guard lock(mutex_);
        return states_.empty() ? PW_STREAM_STATE_UNCONNECTED : states_.back();
    }
    // The states it went through and its error, for the test's output.
    std::string history() const
    {
        std::lock_guard lock(mutex_);
        std::string text;
        for (pw_stream_state s : states_) text += std::string(pw_stream_state_as_string(s)) + " ";
        return text + (error_.empty() ? "" : "(" + error_ + ")");
    }
    // Frames that do not fit the agreed format: why the first one did not.
    std::string badFrame() const
    {
        std::lock_guard lock(mutex_);
        return badFrame_;
    }

private:
    static void OnStateChanged(void* data, pw_stream_state, pw_stream_state state,
                               const char* error)
    {
        auto& self = *static_cast<Consumer*>(data);
        std::lock_guard lock(self.mutex_);
        self.states_.push_back(state);
        if (error) self.error_ = error;
    }
    static void OnParamChanged(void* data, std::uint32_t id, const spa_pod* param)
    {
        auto& self = *static_cast<Consumer*>(data);
        if (id != SPA_PARAM_Format || !param) return;
        spa_video_info info{};
        if (spa_format_parse(param, &info.media_type, &info.media_subtype) < 0) return;
        std::lock_guard lock(self.mutex_);
        if (info.media_subtype == SPA_MEDIA_SUBTYPE_mjpg &&
            spa_format_video_mjpg_parse(param, &info.info.mjpg) >= 0) {
            self.mode_ = {kMjpeg, info.info.mjpg.size.width, info.info.mjpg.size.height, 0};
        } else if (spa_format_video_raw_parse(param, &info.info.raw) >= 0) {
            self.mode_ = {info.info.raw.format, info.info.raw.size.width, info.info.raw.size.height,
                          0};
        }
    }
    static void OnProcess(void* data)
    {
        auto& self = *static_cast<Consumer*>(data);
        pw_buffer* b = pw_stream_dequeue_buffer(self.stream_);
        if (!b) return;
        const spa_data& d = b->buffer->datas[0];
        if (d.data && d.chunk->size > 0) {
            const auto* bytes = static_cast<const std::uint8_t*>(d.data) + d.chunk->offset;
            std::lock_guard lock(self.mutex_);
            const std::string fault = self.Check(bytes, d.chunk->size);
            if (!fault.empty() && self.badFrame_.empty()) self.badFrame_ = fault;
            if (auto number = pwtest::FrameNumber({bytes, d.chunk->size}))
                self.numbers_.push_back(*number);
        }
        pw_stream_queue_buffer(self.stream_, b);
    }

    // Why the frame does not fit the agreed format, empty when it does.
    std::string Check(const std::uint8_t* bytes, std::uint32_t size) const
    {
        if (mode_.format == kMjpeg) {
            tjhandle decoder = tjInitDecompress();
            int width = 0, height = 0, subsampling = 0, colorspace = 0;
            int result = tjDecompressHeader3(decoder, bytes, size, &width, &height, &subsampling,
                                             &colorspace);
            if (result == 0 && static_cast<std::uint32_t>(width) == mode_.width &&
                static_cast<std::uint32_t>(height) == mode_.height) {
                std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
                result =
                    tjDecompress2(decoder, bytes, size, rgb.data(), width, 0, height, TJPF_RGB, 0);
            }
            tjDestroy(decoder);
            if (result != 0) return "not a whole JPEG";
            if (static_cast<std::uint32_t>(width) != mode_.width ||
                static_cast<std::uint32_t>(height) != mode_.height)
                return "a JPEG of " + std::to_string(width) + " x " + std::to_string(height);
            return "";
        }
        if (mode_.format == SPA_VIDEO_FORMAT_YUY2 && size != mode_.width * mode_.height * 2)
            return "a YUY2 frame of " + std::to_string(size) + " bytes";
        return "";
    }

    Connection& pw_;
    pw_stream* stream_ = nullptr;
    spa_hook listener_{};
    int connected_ = 0;
    mutable std::mutex mutex_;
    Mode mode_;
    std::vector<pw_stream_state> states_;
    std::string error_;
    std::vector<std::uint64_t> numbers_;
    std::string badFrame_;
};

// Numbers that rise from frame to frame (one may be skipped, none repeated).
bool Rising(const std::vector<std::uint64_t>& numbers)
{
    for (std::size_t i = 1; i < numbers.size(); ++i)
        if (numbers[i] <= numbers[i - 1]) return false;
    return true;
}

std::string NodeName()
{
    return std::string("orvane-test-") +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

class PrivateDaemonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!pwtest::OnPrivateDaemon()) GTEST_SKIP() << "run under tests/pipewire/with-pipewire.sh";
        pw = std::make_unique<Connection>();
        ASSERT_NE(pw->core(), nullptr) << "the private daemon does not answer";
    }

    // A started node named after the test, null when it did not start.
    std::unique_ptr<TestSourceNode>
    StartNode(std::vector<pwtest::Offer> offers = pwtest::DefaultOffers())
    {
        auto node =
            std::make_unique<TestSourceNode>(NodeName(), "Orvane Test Camera", std::move(offers));
        if (node->start()) return node;
        ADD_FAILURE() << "the node did not start: " << node->error();
        return nullptr;
    }

    std::unique_ptr<Connection> pw;
};

TEST_F(PrivateDaemonTest, NodeIsListedWithItsProperties)
{
    auto node = StartNode();
    ASSERT_TRUE(node);
    EXPECT_NE(node->nodeId(), SPA_ID_INVALID);
    ASSERT_TRUE(WaitFor([&] { return pw->node(node->nodeId()).has_value(); }))
        << "node " << node->nodeId() << " is not listed";
    Properties props = *pw->node(node->nodeId());
    EXPECT_EQ(props["node.name"], NodeName());
    EXPECT_EQ(props["node.description"], "Orvane Test Camera");
    EXPECT_EQ(props["media.class"], "Video/Source");
    EXPECT_EQ(props["media.role"], "Camera");
    EXPECT_FALSE(node->negotiatedFormat()) << "no consumer yet";
}

struct FormatCase {
    const char* name;
    std::vector<pwtest::Offer> offers;
    Want want;
    Mode agreed;
};

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.name;
}

class AgreedFormatTest : public PrivateDaemonTest,
                         public ::testing::WithParamInterface<FormatCase> {};

TEST_P(AgreedFormatTest, ConsumerIsLinkedAndGetsRisingFrames)
{
    const FormatCase& c = GetParam();
    auto node = StartNode(c.offers);
    ASSERT_TRUE(node);
    const auto started = Clock::now();
    Consumer consumer(*pw, NodeName(), c.want);
    ASSERT_GE(consumer.connected(), 0);

    ASSERT_TRUE(WaitFor([&] { return !consumer.numbers().empty(); })) << consumer.history();
    std::printf(
        "first frame %lld ms after connecting\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count()));
    ASSERT_TRUE(WaitFor([&] { return consumer.numbers().size() >= 10; }))
        << "frames: " << consumer.numbers().size() << ", states: " << consumer.history();
    EXPECT_EQ(consumer.state(), PW_STREAM_STATE_STREAMING);
    EXPECT_EQ(node->negotiatedFormat(), c.agreed);
    EXPECT_EQ(consumer.badFrame(), "");
    const std::vector<std::uint64_t> numbers = consumer.numbers();
    EXPECT_TRUE(Rising(numbers));
    EXPECT_GE(node->framesSent(), numbers.back() + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, AgreedFormatTest,
    ::testing::Values(
        // The default of the node's choice of sizes.
        FormatCase{"Yuy2AnySize",
                   pwtest::DefaultOffers(),
                   {SPA_VIDEO_FORMAT_YUY2},
                   {SPA_VIDEO_FORMAT_YUY2, 640, 480, 30}},
        // Another size of the choice.
        FormatCase{"Yuy2SmallSize",
                   pwtest::DefaultOffers(),
                   {SPA_VIDEO_FORMAT_YUY2, 320, 240},
                   {SPA_VIDEO_FORMAT_YUY2, 320, 240, 30}},
        // Motion JPEG next to YUY2: valid JPEGs of the size.
        FormatCase{"Mjpeg",
                   {{SPA_VIDEO_FORMAT_YUY2, {{640, 480}}, 30}, {kMjpeg, {{320, 240}}, 15}},
                   {kMjpeg},
                   {kMjpeg, 320, 240, 15}}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

TEST_F(PrivateDaemonTest, TwoConsumersGetFramesAtOnce)
{
    auto node = StartNode();
    ASSERT_TRUE(node);
    Consumer first(*pw, NodeName(), {SPA_VIDEO_FORMAT_YUY2});
    Consumer second(*pw, NodeName(), {SPA_VIDEO_FORMAT_YUY2});
    ASSERT_TRUE(WaitFor([&] {
        return first.numbers().size() >= 10 && second.numbers().size() >= 10;
    })) << "frames: "
        << first.numbers().size() << " (" << first.history() << "), " << second.numbers().size()
        << " (" << second.history() << ")";
    EXPECT_TRUE(Rising(first.numbers()));
    EXPECT_TRUE(Rising(second.numbers()));
    EXPECT_EQ(first.badFrame(), "");
    EXPECT_EQ(second.badFrame(), "");
}

TEST_F(PrivateDaemonTest, PausedNodeSendsNothingUntilResumed)
{
    auto node = StartNode();
    ASSERT_TRUE(node);
    Consumer consumer(*pw, NodeName(), {SPA_VIDEO_FORMAT_YUY2});
    ASSERT_TRUE(WaitFor([&] { return consumer.numbers().size() >= 3; })) << consumer.history();

    node->pause(true);
    // Frames sent before the pause may still be on their way; one numbered
    // from here on would have been sent after it.
    const std::uint64_t sent = node->framesSent();
    auto sentSincePause = [&] {
        std::size_t count = 0;
        for (std::uint64_t number : consumer.numbers())
            if (number >= sent) ++count;
        return count;
    };
    // Nothing happening is what is tested: for 15 frame intervals of the
    // node's own clock, however slowly the machine runs them.
    const std::uint64_t ticks = node->ticks();
    ASSERT_TRUE(WaitFor([&] { return node->ticks() >= ticks + 15; }));
    EXPECT_EQ(node->framesSent(), sent);
    EXPECT_EQ(sentSincePause(), 0u);
    EXPECT_EQ(consumer.state(), PW_STREAM_STATE_STREAMING) << "still linked";

    node->pause(false);
    ASSERT_TRUE(WaitFor([&] { return sentSincePause() >= 3; })) << consumer.history();
    EXPECT_TRUE(Rising(consumer.numbers()));
}

// As a camera that is unplugged: its consumer is not moved to another camera
// (it asks not to be), WirePlumber disconnects it.
TEST_F(PrivateDaemonTest, NodeDestroyedByTheDaemonLeavesTheRegistry)
{
    auto node = StartNode();
    ASSERT_TRUE(node);
    TestSourceNode other("orvane-test-other", "Another Camera");
    ASSERT_TRUE(other.start()) << other.error();
    Consumer consumer(*pw, NodeName(), {SPA_VIDEO_FORMAT_YUY2});
    ASSERT_TRUE(WaitFor([&] { return consumer.numbers().size() >= 3; })) << consumer.history();

    // Bounded, so that a daemon that stopped answering fails here.
    const std::string command =
        "timeout 60 pw-cli destroy " + std::to_string(node->nodeId()) + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_TRUE(WaitFor([&] { return !pw->node(node->nodeId()); }));
    ASSERT_TRUE(WaitFor([&] { return consumer.state() == PW_STREAM_STATE_UNCONNECTED; }))
        << consumer.history();
    const std::size_t received = consumer.numbers().size();
    // Nothing happening is what is tested: no frame, and the consumer not
    // linked to the other camera instead.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(consumer.numbers().size(), received);
    EXPECT_EQ(other.framesSent(), 0u);
    std::printf("consumer went through: %s\n", consumer.history().c_str());
}

}  // namespace
