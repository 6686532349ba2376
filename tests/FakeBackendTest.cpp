// The fake backend is what every camera test stands on: these check that its
// script does what the tests ask of it.
#include "FakeCamera.h"

#include <gtest/gtest.h>

using namespace capture;
using capture::fake::Call;
using capture::fake::FakeBackend;
using capture::fake::Frame;
using capture::fake::VideoType;

namespace {

// Makes count CreateAttributes calls in a row and keeps their results in order. Each call must
// give an object exactly when it succeeds, so a scripted failure never leaves a store behind.
std::vector<HResult> CreateAttributesResults(FakeBackend& backend, int count)
{
    std::vector<HResult> results;
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<Attributes> store;
        results.push_back(backend.CreateAttributes(1, &store));
        EXPECT_EQ(Succeeded(results.back()), store != nullptr) << "call " << i;
    }
    return results;
}

TEST(FakeBackendTest, FailsTheChosenCallsOnceSeveralTimesOrAlways)
{
    struct Case {
        int times;
        int skip;
        std::vector<HResult> expected;
    };
    // Fail lets skip calls succeed first, then fails times calls, and -1 means every call after
    // that. Trace for times 2, skip 1: call 0 is kOk, calls 1 and 2 are kBusy, and call 3 is kOk
    // again. CallCount counts the failed calls too, so each case gives 4.
    const Case cases[] = {
        {1, 0, {kBusy, kOk, kOk, kOk}},
        {2, 1, {kOk, kBusy, kBusy, kOk}},
        {-1, 2, {kOk, kOk, kBusy, kBusy}},
    };
    for (const Case& c : cases) {
        FakeBackend backend;
        backend.Fail(Call::CreateAttributes, kBusy, c.times, c.skip);
        EXPECT_EQ(CreateAttributesResults(backend, 4), c.expected)
            << "times " << c.times << " skip " << c.skip;
        EXPECT_EQ(backend.CallCount(Call::CreateAttributes), 4);
    }
}

TEST(FakeBackendTest, NullRuleSucceedsWithoutTheObject)
{
    FakeBackend backend;
    // The rule applies to one call only: that call returns kOk with no object, and the next call
    // gives an object as usual.
    backend.ReturnNull(Call::CreateAttributes);
    std::unique_ptr<Attributes> store;
    EXPECT_EQ(backend.CreateAttributes(1, &store), kOk);
    EXPECT_EQ(store, nullptr);
    EXPECT_EQ(backend.CreateAttributes(1, &store), kOk);
    EXPECT_NE(store, nullptr);
}

TEST(FakeBackendTest, EnumerationGivesBoundedNamesAndLinks)
{
    FakeBackend backend;
    // A device whose name is reset has no friendly name at all, which is not the same as an empty
    // name; reading it gives kAttributeNotFound below.
    fake::Device unnamed = MakeDevice(u"", u"link-2");
    unnamed.name.reset();
    backend.AddDevice(MakeDevice(u"Cam", u"link-1"));
    backend.AddDevice(unnamed);

    std::unique_ptr<Attributes> config;
    ASSERT_EQ(backend.CreateAttributes(1, &config), kOk);
    std::vector<std::unique_ptr<Activate>> devices;
    // Enumeration needs the source type set on the configuration and refuses with kInvalidArg
    // without it.
    EXPECT_EQ(backend.EnumDeviceSources(config.get(), &devices), kInvalidArg)
        << "no source type set";
    config->SetGUID(Key::SourceType, kSourceTypeVideoCapture);
    ASSERT_EQ(backend.EnumDeviceSources(config.get(), &devices), kOk);
    ASSERT_EQ(devices.size(), 2u);

    // The buffer starts zeroed, so building a u16string from it stops at the terminator GetString
    // writes.
    char16_t buffer[8] = {};
    std::uint32_t length = 0;
    // A capacity of 4 holds "Cam" and its terminator. The length reported is 3, without the
    // terminator. A capacity of 3 leaves no room for the terminator and gives kInsufficientBuffer.
    EXPECT_EQ(devices[0]->GetString(Key::FriendlyName, buffer, 4, &length), kOk);
    EXPECT_EQ(std::u16string(buffer), u"Cam");
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(devices[0]->GetString(Key::FriendlyName, buffer, 3, &length), kInsufficientBuffer);
    EXPECT_EQ(devices[1]->GetString(Key::FriendlyName, buffer, 8, &length), kAttributeNotFound);
    EXPECT_EQ(devices[1]->GetString(Key::SymbolicLink, buffer, 8, &length), kOk);
    EXPECT_EQ(std::u16string(buffer), u"link-2");
}

TEST(FakeBackendTest, CountsLiveObjectsAndSourcesReleasedWithoutShutdown)
{
    FakeBackend backend;
    backend.AddDevice(MakeDevice(u"Cam", u"link-1"));
    std::unique_ptr<Attributes> config;
    ASSERT_EQ(backend.CreateAttributes(1, &config), kOk);
    config->SetGUID(Key::SourceType, kSourceTypeVideoCapture);
    std::vector<std::unique_ptr<Activate>> devices;
    ASSERT_EQ(backend.EnumDeviceSources(config.get(), &devices), kOk);

    std::unique_ptr<MediaSource> loose;
    ASSERT_EQ(devices[0]->ActivateObject(&loose), kOk);
    std::unique_ptr<MediaSource> owned;
    ASSERT_EQ(devices[0]->ActivateObject(&owned), kOk);
    // Four live objects: the configuration, the one device's activation object and the two
    // sources.
    EXPECT_EQ(backend.LiveObjects(), 4);

    loose.reset();
    // Dropping a source without shutting it down is counted. A SourceHandle shuts its source down
    // on reset, so that counter stays at 1 and SourceShutdown is called once.
    EXPECT_EQ(backend.SourcesReleasedWithoutShutdown(), 1);
    SourceHandle handle(std::move(owned));
    handle.reset();
    EXPECT_EQ(backend.SourcesReleasedWithoutShutdown(), 1);
    EXPECT_EQ(backend.CallCount(Call::SourceShutdown), 1);

    devices.clear();
    config.reset();
    // Both sources are already gone, so releasing the device list and the configuration brings the
    // count to zero.
    EXPECT_EQ(backend.LiveObjects(), 0);
}

class FakeReaderTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The device lists two native types in this order: index 0 is YUY2 at 640x480 and index 1
        // is NV12 at 320x240. AttachDevice opens link-1, so camera->reader is set for every test.
        backend.AddDevice(
            MakeDevice(u"Cam", u"link-1",
                       {VideoType(kSubtypeYuy2, 640, 480), VideoType(kSubtypeNv12, 320, 240)}));
        camera = std::make_unique<CameraCapture>(backend);
        AttachDevice(backend, *camera, u"link-1");
    }

    // Each call fetches the reader's current type again, so it shows changes made by earlier reads
    // or type requests.
    std::unique_ptr<MediaType> Current()
    {
        std::unique_ptr<MediaType> type;
        EXPECT_EQ(camera->reader->GetCurrentMediaType(kFirstVideoStream, &type), kOk);
        return type;
    }

    FakeBackend backend;
    std::unique_ptr<CameraCapture> camera;
};

TEST_F(FakeReaderTest, ListsNativeTypesThenNoMoreTypes)
{
    std::unique_ptr<MediaType> type;
    ASSERT_EQ(camera->reader->GetNativeMediaType(kFirstVideoStream, 1, &type), kOk);
    Guid subtype;
    std::uint64_t size = 0;
    EXPECT_EQ(type->GetGUID(Key::Subtype, &subtype), kOk);
    EXPECT_EQ(subtype, kSubtypeNv12);
    EXPECT_EQ(type->GetUINT64(Key::FrameSize, &size), kOk);
    EXPECT_EQ(size, PackPair(320, 240));
    std::uint32_t stride = 0;
    // Native types carry no default stride; only the RGB32 output type below gets one.
    EXPECT_EQ(type->GetUINT32(Key::DefaultStride, &stride), kAttributeNotFound);
    // Asking past the last index gives kNoMoreTypes and clears the type that was passed in.
    EXPECT_EQ(camera->reader->GetNativeMediaType(kFirstVideoStream, 2, &type), kNoMoreTypes);
    EXPECT_EQ(type, nullptr);
}

TEST_F(FakeReaderTest, AcceptsRgb32OutputOfTheCurrentSizeUnlessScriptedNotTo)
{
    auto request = [&](std::uint32_t width, std::uint32_t height) {
        std::unique_ptr<MediaType> output;
        EXPECT_EQ(backend.CreateMediaType(&output), kOk);
        output->SetGUID(Key::MajorType, kMediaTypeVideo);
        output->SetGUID(Key::Subtype, kSubtypeRgb32);
        output->SetUINT64(Key::FrameSize, PackPair(width, height));
        return camera->reader->SetCurrentMediaType(kFirstVideoStream, output.get());
    };
    // RGB32 output is accepted only at the current frame size, 640x480, so the 320x240 request is
    // refused.
    EXPECT_EQ(request(320, 240), kInvalidMediaType);
    EXPECT_EQ(request(640, 480), kOk);
    Guid subtype;
    std::uint32_t stride = 0;
    auto current = Current();
    EXPECT_EQ(current->GetGUID(Key::Subtype, &subtype), kOk);
    EXPECT_EQ(subtype, kSubtypeRgb32);
    EXPECT_EQ(current->GetUINT32(Key::DefaultStride, &stride), kOk);
    // The stride is 640 pixels times 4 bytes per RGB32 pixel, 2560.
    EXPECT_EQ(stride, 2560u);

    // Switching off the device's acceptsRgb32Output makes the same request that just succeeded
    // fail.
    backend.device(0).acceptsRgb32Output = false;
    EXPECT_EQ(request(640, 480), kInvalidMediaType);
}

TEST_F(FakeReaderTest, DeliversScriptedFramesThenStreamTicks)
{
    Frame changed;
    changed.newType = VideoType(kSubtypeNv12, 320, 240);
    changed.buffers = {{1, 2, 3}, {4}};
    Frame ended;
    ended.flags = kStreamFlagEndOfStream;
    ended.buffers = {{9}};
    // The script is consumed in order. A frame with newType changes the current type before its
    // sample is handed out.
    backend.device(0).frames = {changed, ended};

    std::uint32_t flags = 0;
    std::unique_ptr<Sample> sample;
    ASSERT_EQ(camera->reader->ReadSample(kFirstVideoStream, 0, nullptr, &flags, nullptr, &sample),
              kOk);
    EXPECT_EQ(flags, kStreamFlagCurrentMediaTypeChanged);
    std::uint64_t size = 0;
    EXPECT_EQ(Current()->GetUINT64(Key::FrameSize, &size), kOk);
    EXPECT_EQ(size, PackPair(320, 240));

    std::unique_ptr<MediaBuffer> buffer;
    ASSERT_EQ(sample->GetBufferByIndex(0, &buffer), kOk);
    std::uint8_t* data = nullptr;
    std::uint32_t maxLength = 0;
    std::uint32_t length = 0;
    ASSERT_EQ(buffer->Lock(&data, &maxLength, &length), kOk);
    EXPECT_EQ(std::vector<std::uint8_t>(data, data + length), (std::vector<std::uint8_t>{1, 2, 3}));
    buffer.reset();
    // The buffer was released while still locked, and the backend counts that.
    EXPECT_EQ(backend.BuffersReleasedLocked(), 1);

    ASSERT_EQ(camera->reader->ReadSample(kFirstVideoStream, 0, nullptr, &flags, nullptr, &sample),
              kOk);
    EXPECT_EQ(flags, kStreamFlagEndOfStream);
    // The end-of-stream frame still carries a sample. Once the script runs out, a read returns kOk
    // with a stream tick and no sample.
    EXPECT_NE(sample, nullptr);
    ASSERT_EQ(camera->reader->ReadSample(kFirstVideoStream, 0, nullptr, &flags, nullptr, &sample),
              kOk);
    EXPECT_EQ(flags, kStreamFlagStreamTick);
    EXPECT_EQ(sample, nullptr);
}

TEST_F(FakeReaderTest, RepeatedFrameSharesItsBytesInsteadOfCopyingThemAtEachRead)
{
    Frame frame;
    frame.buffers = {std::vector<std::uint8_t>(640 * 480 * 2, 7)};
    backend.device(0).frames = {frame};
    // With repeatFrames, the single scripted frame is handed out again at every read instead of
    // the script ending.
    backend.device(0).repeatFrames = true;

    // Where each of three reads' buffer has its bytes, and what they are.
    std::vector<const std::uint8_t*> where;
    for (int read = 0; read < 3; ++read) {
        std::uint32_t flags = 0;
        std::unique_ptr<Sample> sample;
        ASSERT_EQ(
            camera->reader->ReadSample(kFirstVideoStream, 0, nullptr, &flags, nullptr, &sample),
            kOk);
        ASSERT_NE(sample, nullptr);
        std::unique_ptr<MediaBuffer> buffer;
        ASSERT_EQ(sample->GetBufferByIndex(0, &buffer), kOk);
        std::uint8_t* data = nullptr;
        std::uint32_t length = 0;
        ASSERT_EQ(buffer->Lock(&data, nullptr, &length), kOk);
        ASSERT_EQ(length, 640u * 480 * 2);
        EXPECT_EQ(data[0], 7);
        EXPECT_EQ(data[length - 1], 7);
        where.push_back(data);
        buffer->Unlock();
    }
    // Three reads finding their bytes at the same address show that the frame's storage is shared
    // rather than copied at each read.
    EXPECT_EQ(where[1], where[0]);
    EXPECT_EQ(where[2], where[0]);
}

TEST_F(FakeReaderTest, ReaderStopsWorkingOnceItsSourceIsShutDown)
{
    // Resetting the handle shuts the source down, and after that the reader answers every call
    // with kShutdown.
    camera->source.reset();
    std::uint32_t flags = 0;
    std::unique_ptr<Sample> sample;
    EXPECT_EQ(camera->reader->ReadSample(kFirstVideoStream, 0, nullptr, &flags, nullptr, &sample),
              kShutdown);
    std::unique_ptr<MediaType> type;
    EXPECT_EQ(camera->reader->GetCurrentMediaType(kFirstVideoStream, &type), kShutdown);
}

TEST_F(FakeReaderTest, UnpluggedDeviceIsNeitherListedNorOpenedAndItsOldReaderStaysDead)
{
    backend.AddDevice(MakeDevice(u"Other", u"link-2"));
    auto links = [&] {
        std::vector<std::u16string> result;
        for (const CameraDevice& d : camera->EnumerateDevices()) result.push_back(d.symbolicLink);
        return result;
    };
    auto read = [&] {
        std::uint32_t flags = 0;
        std::unique_ptr<Sample> sample;
        return camera->reader->ReadSample(kFirstVideoStream, 0, nullptr, &flags, nullptr, &sample);
    };
    EXPECT_EQ(read(), kOk);

    // While unplugged, the device is missing from the list, its reader fails with
    // kDeviceNotConnected, and opening its link gives no reader.
    backend.Unplug(0);
    EXPECT_EQ(links(), std::vector<std::u16string>{u"link-2"});
    EXPECT_EQ(read(), kDeviceNotConnected);
    SourceHandle source;
    EXPECT_EQ(camera->OpenDevice(u"link-1", &source), nullptr);

    backend.Plug(0);
    EXPECT_EQ(links(), (std::vector<std::u16string>{u"link-1", u"link-2"}));
    // Plugging the device back lists it again in its first place, but a reader opened before the
    // unplug stays dead. Only a reader opened afresh reads again.
    EXPECT_EQ(read(), kDeviceNotConnected) << "a reader of the device before it went away";
    std::unique_ptr<SourceReader> fresh = camera->OpenDevice(u"link-1", &source);
    ASSERT_NE(fresh, nullptr);
    std::uint32_t flags = 0;
    std::unique_ptr<Sample> sample;
    EXPECT_EQ(fresh->ReadSample(kFirstVideoStream, 0, nullptr, &flags, nullptr, &sample), kOk);
}

}  // namespace
