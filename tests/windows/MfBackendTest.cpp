// The Media Foundation backend on the system's own Media Foundation: start-up,
// attribute stores, enumeration without a camera and the system's texts.
#include "CameraCapture.h"
#include "CameraError.h"
#include "MainFrame.h"
#include "MfAttributes.h"
#include "MfKeys.h"
#include "WindowsTestSupport.h"
#include "capture/Capture.h"

#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace capture;

// The text that both the device listing and the start attempt are expected to report when no
// camera is found.
constexpr char16_t kNoCameras[] = u"No cameras were detected.";

// Converts each char16_t unit to char one for one, so only ASCII texts like the ones compared here
// survive intact; any unit above 0xFF would be cut down to its low byte.
std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

// Joins the multithreaded apartment and starts the backend before each test, then shuts both down
// after it. CoUninitialize runs only if CoInitializeEx succeeded, so a failed SetUp does not
// unbalance the thread's COM count.
class MfStarted : public testing::Test {
protected:
    void SetUp() override
    {
        com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ASSERT_TRUE(SUCCEEDED(com));
        ASSERT_EQ(backend.Startup(), kOk);
    }
    void TearDown() override
    {
        backend.Shutdown();
        if (SUCCEEDED(com)) CoUninitialize();
    }

    // Returns a fresh store from the backend. A failed create is only recorded as a non-fatal
    // failure and yields null, so every caller asserts on the pointer before using it.
    std::unique_ptr<Attributes> NewStore()
    {
        std::unique_ptr<Attributes> store;
        EXPECT_EQ(backend.CreateAttributes(2, &store), kOk);
        return store;
    }

    Backend& backend = PlatformBackend();
    // Starts as E_FAIL so that TearDown skips CoUninitialize when SetUp failed before or at
    // CoInitializeEx.
    HRESULT com = E_FAIL;
};

TEST(MfStartup, AsksForTheMultithreadedApartment)
{
    // From a thread with no apartment, InitializeCom must succeed and leave the thread
    // multithreaded; the CoUninitialize balances that successful join.
    OnThreadWith(Apartment::None, [] {
        ASSERT_EQ(PlatformBackend().InitializeCom(), kOk);
        // The thread is now in the multithreaded apartment, so it cannot join another.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
        CoUninitialize();
    });
    // A thread already in a single-threaded apartment cannot be moved, so InitializeCom must
    // report kChangedMode rather than succeed.
    OnThreadWith(Apartment::SingleThreaded,
                 [] { EXPECT_EQ(PlatformBackend().InitializeCom(), kChangedMode); });
}

TEST(MfStartup, CameraStartsCleanOnEveryKindOfThread)
{
    // The camera is built on a thread of each apartment kind, and lastError must stay empty each
    // time. So the kChangedMode result from a single-threaded thread must not become an error
    // text.
    for (Apartment apartment :
         {Apartment::None, Apartment::SingleThreaded, Apartment::MultiThreaded}) {
        OnThreadWith(apartment, [apartment] {
            CameraCapture camera(PlatformBackend());
            EXPECT_EQ(Narrow(camera.lastError), "") << "apartment " << static_cast<int>(apartment);
        });
    }
}

// The program's own path at start-up without a camera, as on the GUI thread:
// list the devices, open none, report the listing's text.
TEST(MfStartup, WithoutCameraReportsThatNoneWasDetected)
{
    OnThreadWith(Apartment::SingleThreaded, [] {
        CameraCapture camera(PlatformBackend());
        const std::vector<CameraDevice> devices = camera.EnumerateDevices();
        // On a real system with cameras, only the listing is checked: each device needs a symbolic
        // link and no error text. Under Wine, or with an empty list, the full no-camera path below
        // runs.
        if (!RunningUnderWine() && !devices.empty()) {
            for (const CameraDevice& device : devices) EXPECT_FALSE(device.symbolicLink.empty());
            EXPECT_EQ(Narrow(camera.lastError), "");
            return;  // a machine with cameras: only the listing is checked
        }
        EXPECT_TRUE(devices.empty());
        EXPECT_EQ(Narrow(camera.lastError), Narrow(kNoCameras));
        // StartFirstCamera gives its failure as an optional text. Here that text must equal the
        // listing's and leave no reader behind.
        const auto failure = StartFirstCamera(camera);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(Narrow(*failure), Narrow(kNoCameras));
        EXPECT_FALSE(camera.reader);
    });
}

TEST_F(MfStarted, EnumerationHandsOutEveryDeviceOnce)
{
    auto config = NewStore();
    ASSERT_TRUE(config);
    ASSERT_EQ(config->SetGUID(Key::SourceType, kSourceTypeVideoCapture), kOk);
    std::vector<std::unique_ptr<Activate>> devices;
    ASSERT_EQ(backend.EnumDeviceSources(config.get(), &devices), kOk);
    // Each activation object handed out must carry the video-capture source type that the
    // enumeration was asked for.
    for (const auto& device : devices) {
        ASSERT_TRUE(device);
        Guid type;
        EXPECT_EQ(device->GetGUID(Key::SourceType, &type), kOk);
        EXPECT_EQ(type, kSourceTypeVideoCapture);
    }
    // Wine lists no capture devices, so the list must be empty there.
    if (RunningUnderWine()) {
        EXPECT_TRUE(devices.empty());
    }
}

// Values set through the layer are the SDK's attributes under the SDK's keys,
// and the other way round.
TEST_F(MfStarted, StoreValuesAreTheSdksAttributes)
{
    auto store = NewStore();
    ASSERT_TRUE(store);
    // The SDK store behind the layer's store, so values can be checked through Media Foundation's
    // own calls under its own keys.
    IMFAttributes* native = mf::NativeStore(store.get());
    ASSERT_NE(native, nullptr);

    ASSERT_EQ(store->SetGUID(Key::Subtype, kSubtypeNv12), kOk);
    GUID subtype{};
    ASSERT_EQ(native->GetGUID(MF_MT_SUBTYPE, &subtype), S_OK);
    EXPECT_TRUE(IsEqualGUID(subtype, MFVideoFormat_NV12));

    ASSERT_EQ(store->SetUINT64(Key::FrameSize, PackPair(1280, 720)), kOk);
    UINT32 width = 0;
    UINT32 height = 0;
    // PackPair(1280, 720) must be the SDK's packed size: MFGetAttributeSize reads it back as width
    // 1280 and height 720.
    ASSERT_EQ(MFGetAttributeSize(native, MF_MT_FRAME_SIZE, &width, &height), S_OK);
    EXPECT_EQ(width, 1280u);
    EXPECT_EQ(height, 720u);

    // A negative stride is stored as the unsigned 32-bit pattern of -2560. It must read back as
    // -2560 once cast to a signed value.
    ASSERT_EQ(store->SetUINT32(Key::DefaultStride, static_cast<std::uint32_t>(-2560)), kOk);
    UINT32 stride = 0;
    ASSERT_EQ(native->GetUINT32(MF_MT_DEFAULT_STRIDE, &stride), S_OK);
    EXPECT_EQ(static_cast<INT32>(stride), -2560);

    // The non-ASCII character at the end shows that UTF-16 text reaches the SDK's wide string
    // unchanged.
    ASSERT_EQ(store->SetString(Key::SymbolicLink, u"\\\\?\\usb#vid_1234&pid_5678#\u00e9"), kOk);
    wchar_t link[64] = {};
    ASSERT_EQ(native->GetString(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK, link, 64,
                                nullptr),
              S_OK);
    EXPECT_EQ(std::wstring(link), L"\\\\?\\usb#vid_1234&pid_5678#\u00e9");

    ASSERT_EQ(native->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video), S_OK);
    Guid major;
    ASSERT_EQ(store->GetGUID(Key::MajorType, &major), kOk);
    EXPECT_EQ(major, kMediaTypeVideo);

    // The other direction: a 30000/1001 ratio set through the SDK must read back through the layer
    // as PackPair(30000, 1001).
    ASSERT_EQ(MFSetAttributeRatio(native, MF_MT_FRAME_RATE, 30000, 1001), S_OK);
    std::uint64_t rate = 0;
    ASSERT_EQ(store->GetUINT64(Key::FrameRate, &rate), kOk);
    EXPECT_EQ(rate, PackPair(30000, 1001));

    ASSERT_EQ(native->SetUINT32(MF_READWRITE_DISABLE_CONVERTERS, 7), S_OK);
    std::uint32_t disable = 0;
    ASSERT_EQ(store->GetUINT32(Key::DisableConverters, &disable), kOk);
    EXPECT_EQ(disable, 7u);
}

TEST_F(MfStarted, StringReadsAreBoundedByTheCapacity)
{
    auto store = NewStore();
    ASSERT_TRUE(store);
    const std::u16string name = u"Front Camera";
    ASSERT_EQ(store->SetString(Key::FriendlyName, name), kOk);

    // "Front Camera" is 12 characters. A capacity of 13 fits it plus the terminator, 12 is one
    // short, 1 is far short and 64 is plenty.
    const struct {
        std::uint32_t capacity;
        bool fits;
    } cases[] = {{64, true}, {13, true}, {12, false}, {1, false}};
    for (const auto& c : cases) {
        // Prefilled with '#' so any write past the given capacity shows up in the comparison.
        std::u16string buffer(64, u'#');
        // Starts at 99 so that a successful read must visibly overwrite it with 12.
        std::uint32_t length = 99;
        const HResult hr = store->GetString(Key::FriendlyName, buffer.data(), c.capacity, &length);
        if (c.fits) {
            EXPECT_EQ(hr, kOk) << c.capacity;
            EXPECT_EQ(length, name.size());
            EXPECT_EQ(buffer.substr(0, name.size() + 1), name + u'\0');
        } else {
            EXPECT_TRUE(Failed(hr)) << c.capacity;
            // Nothing past the capacity is touched.
            EXPECT_EQ(buffer.substr(c.capacity), std::u16string(64 - c.capacity, u'#'));
        }
    }
}

TEST_F(MfStarted, MissingAndMistypedValuesFailWithTheirCodes)
{
    auto store = NewStore();
    ASSERT_TRUE(store);
    Guid guid;
    std::uint32_t number = 0;
    std::uint64_t pair = 0;
    char16_t text[8];
    // On an empty store every getter reports kAttributeNotFound, the string getter even with a
    // null length pointer.
    EXPECT_EQ(store->GetGUID(Key::Subtype, &guid), kAttributeNotFound);
    EXPECT_EQ(store->GetUINT32(Key::DefaultStride, &number), kAttributeNotFound);
    EXPECT_EQ(store->GetUINT64(Key::FrameSize, &pair), kAttributeNotFound);
    EXPECT_EQ(store->GetString(Key::FriendlyName, text, 8, nullptr), kAttributeNotFound);

    // With a UINT32 under the subtype key, the GUID, UINT64 and string getters must report
    // kInvalidType rather than convert the value.
    ASSERT_EQ(store->SetUINT32(Key::Subtype, 5), kOk);
    EXPECT_EQ(store->GetGUID(Key::Subtype, &guid), kInvalidType);
    EXPECT_EQ(store->GetUINT64(Key::Subtype, &pair), kInvalidType);
    EXPECT_EQ(store->GetString(Key::Subtype, text, 8, nullptr), kInvalidType);
}

TEST_F(MfStarted, NewMediaTypeIsEmptyAndWritable)
{
    std::unique_ptr<MediaType> type;
    ASSERT_EQ(backend.CreateMediaType(&type), kOk);
    ASSERT_TRUE(type);
    Guid subtype;
    EXPECT_EQ(type->GetGUID(Key::Subtype, &subtype), kAttributeNotFound);
    ASSERT_EQ(type->SetGUID(Key::Subtype, kSubtypeRgb32), kOk);
    ASSERT_EQ(type->GetGUID(Key::Subtype, &subtype), kOk);
    EXPECT_EQ(subtype, kSubtypeRgb32);
}

// Objects of another backend never reach Media Foundation.
TEST_F(MfStarted, RefusesObjectsOfAnotherBackend)
{
    // A source built outside any backend, so nothing of Media Foundation stands behind it. The
    // reader must be refused with kInvalidArg, and a null source with kNullPointer.
    class ForeignSource : public MediaSource {
    public:
        HResult Shutdown() override { return kOk; }
    } foreign;
    std::unique_ptr<SourceReader> reader;
    EXPECT_EQ(backend.CreateSourceReader(&foreign, nullptr, &reader), kInvalidArg);
    EXPECT_EQ(backend.CreateSourceReader(nullptr, nullptr, &reader), kNullPointer);
    EXPECT_FALSE(reader);

    std::unique_ptr<MediaType> type;
    ASSERT_EQ(backend.CreateMediaType(&type), kOk);
    std::vector<std::unique_ptr<Activate>> devices;
    // A media type is an attribute store of this backend, but a null one is not.
    EXPECT_EQ(backend.EnumDeviceSources(nullptr, &devices), kNullPointer);
    std::unique_ptr<MediaSource> source;
    // A null configuration must be refused with kNullPointer and leave the source pointer empty.
    EXPECT_EQ(backend.CreateDeviceSource(nullptr, &source), kNullPointer);
    EXPECT_FALSE(source);
}

// Only on Windows: Wine's MFCreateDeviceSource is a stub that ends the process.
TEST_F(MfStarted, OpeningAnUnknownLinkFails)
{
    if (RunningUnderWine()) GTEST_SKIP() << "MFCreateDeviceSource is not implemented by Wine";
    auto config = NewStore();
    ASSERT_TRUE(config);
    // The link names no device, so creating a source from it must fail and leave the pointer null.
    config->SetGUID(Key::SourceType, kSourceTypeVideoCapture);
    config->SetString(Key::SymbolicLink, u"\\\\?\\no-such-camera#0");
    std::unique_ptr<MediaSource> source;
    EXPECT_TRUE(Failed(backend.CreateDeviceSource(config.get(), &source)));
    EXPECT_FALSE(source);
}

TEST(MfDescribe, TakesTheSystemsTextOfExactlyTheReturnedLength)
{
    Backend& backend = PlatformBackend();
    // Plain Win32 codes are in every system's message table.
    for (HResult code : {HResult{2}, HResult{5}}) {
        // The text must match the system's character for character over the exact length
        // FormatMessageW returns, without trimming, and must hold no embedded null.
        const std::u16string text = backend.DescribeResult(code);
        EXPECT_FALSE(text.empty()) << code;
        EXPECT_EQ(text.find(u'\0'), std::u16string::npos) << code;
        wchar_t* system = nullptr;
        // FormatMessageW stores a pointer in system that is released with LocalFree once compared.
        const DWORD length = FormatMessageW(0x1300, nullptr, static_cast<DWORD>(code), 0,
                                            reinterpret_cast<LPWSTR>(&system), 0, nullptr);
        ASSERT_NE(system, nullptr);
        EXPECT_EQ(text, std::u16string(reinterpret_cast<const char16_t*>(system), length));
        LocalFree(system);
    }
    // A code in no message table has no text.
    EXPECT_EQ(Narrow(backend.DescribeResult(MakeHResult(0xA0DE1234))), "");
}

TEST(MfDescribe, FailureTextsCarryTheSystemsTrimmedDescription)
{
    Backend& backend = PlatformBackend();
    // For a code with no system text, the result is only the action, "failed" and the code in
    // eight uppercase hex digits.
    const std::u16string unknown = FormatCameraError(u"Opening the camera", 0xA0DE1234, backend);
    EXPECT_EQ(Narrow(unknown), "Opening the camera failed (0xA0DE1234)");

    const std::u16string denied = FormatCameraError(u"Opening the camera", 0x80070005, backend);
    std::u16string description = backend.DescribeResult(kAccessDenied);
    // The expected description is the system text with trailing CR, LF and spaces removed; for
    // example "text\r\n" becomes "text".
    while (!description.empty() && (description.back() == u'\r' || description.back() == u'\n' ||
                                    description.back() == u' ')) {
        description.pop_back();
    }
    // The code comes first, then " - " and the description only if any remains, then the settings
    // hint. The last check shows that no line break survives anywhere in the result.
    const std::u16string expected =
        u"Opening the camera failed (0x80070005" +
        (description.empty() ? u"" : u" - " + description) +
        u"). Windows may be blocking camera access for desktop apps - check Settings > Privacy & "
        u"security > Camera and enable \"Let desktop apps access your camera\".";
    EXPECT_EQ(Narrow(denied), Narrow(expected));
    EXPECT_EQ(denied.find_first_of(u"\r\n"), std::u16string::npos);
}

}  // namespace
