// Test helpers over the fake capture backend.
#pragma once

#include "CameraCapture.h"
#include "capture/fake/FakeBackend.h"

#include <gtest/gtest.h>

// A camera with these native types (by default one, 640 x 480 YUY2 at 30 fps).
inline capture::fake::Device
MakeDevice(std::u16string name, std::u16string link,
           std::vector<capture::fake::TypeSpec> nativeTypes = {
               capture::fake::VideoType(capture::kSubtypeYuy2, 640, 480)})
{
    capture::fake::Device device;
    device.name = std::move(name);
    device.link = std::move(link);
    device.nativeTypes = std::move(nativeTypes);
    return device;
}

// Gives the camera an open source and reader on the device with this link,
// made directly through the layer.
inline void AttachDevice(capture::Backend& backend, CameraCapture& camera,
                         const std::u16string& link)
{
    std::unique_ptr<capture::Attributes> config;
    ASSERT_EQ(backend.CreateAttributes(2, &config), capture::kOk);
    config->SetGUID(capture::Key::SourceType, capture::kSourceTypeVideoCapture);
    config->SetString(capture::Key::SymbolicLink, link);
    std::unique_ptr<capture::MediaSource> source;
    ASSERT_EQ(backend.CreateDeviceSource(config.get(), &source), capture::kOk);
    std::unique_ptr<capture::SourceReader> reader;
    ASSERT_EQ(backend.CreateSourceReader(source.get(), nullptr, &reader), capture::kOk);
    camera.source = capture::SourceHandle(std::move(source));
    camera.reader = std::move(reader);
    camera.symbolicLink = link;
    camera.width = 640;
    camera.height = 480;
    camera.stride = 1280;
    camera.fps = 30;
    camera.subtype = capture::kSubtypeYuy2;
}

// Controls as a webcam offers them: an auto switch greying the value it
// governs, a menu, an integer menu with a gap, a read-only value, a button,
// and a brightness the device clamps to 50, refusing the larger value.
namespace webcam {
enum Id : std::uint32_t {
    Brightness = 1,
    Contrast,
    Autogain,
    Gain,
    PowerLine,
    Levels,
    ExposureAuto,
    Exposure,
    FocusAuto,
    Focus,
    Zoom,
    ResetView,
};
}  // namespace webcam

inline std::vector<capture::ControlInfo> WebcamControls()
{
    using capture::ControlGroup;
    using capture::ControlInfo;
    using capture::ControlKind;
    // At value, which may differ from the default.
    auto control = [](std::uint32_t id, std::u16string name, ControlKind kind, ControlGroup group,
                      std::int64_t minimum, std::int64_t maximum, std::int64_t defaultValue,
                      std::int64_t value) {
        ControlInfo c = capture::fake::MakeControl(id, std::move(name), kind, group, minimum,
                                                   maximum, defaultValue);
        c.value = value;
        return c;
    };
    const auto P = ControlGroup::Picture;
    const auto C = ControlGroup::Camera;
    std::vector<ControlInfo> list = {
        control(webcam::Brightness, u"Brightness", ControlKind::Integer, P, -64, 64, 0, 10),
        control(webcam::Contrast, u"Contrast", ControlKind::Integer, P, 0, 100, 50, 50),
        control(webcam::Autogain, u"Gain, Auto", ControlKind::Boolean, P, 0, 1, 1, 1),
        control(webcam::Gain, u"Gain", ControlKind::Integer, P, 0, 255, 100, 100),
        control(webcam::PowerLine, u"Power Line Frequency", ControlKind::Menu, P, 0, 2, 1, 1),
        control(webcam::Levels, u"Levels", ControlKind::IntegerMenu, P, 0, 3, 0, 0),
        control(webcam::ExposureAuto, u"Exposure, Auto", ControlKind::Boolean, C, 0, 1, 1, 1),
        control(webcam::Exposure, u"Exposure", ControlKind::Integer, C, 1, 5000, 156, 156),
        control(webcam::FocusAuto, u"Focus, Auto", ControlKind::Boolean, C, 0, 1, 0, 1),
        control(webcam::Focus, u"Focus", ControlKind::Integer, C, 0, 250, 0, 30),
        control(webcam::Zoom, u"Zoom", ControlKind::Integer, C, 100, 500, 100, 100),
        control(webcam::ResetView, u"Reset View", ControlKind::Button, C, 0, 0, 0, 0),
    };
    list[webcam::Gain - 1].inactive = true;
    list[webcam::PowerLine - 1].menu = {{0, u"Disabled"}, {1, u"50 Hz"}, {2, u"60 Hz"}};
    list[webcam::Levels - 1].menu = {{0, u"10"}, {1, u"20"}, {3, u"40"}};
    list[webcam::Exposure - 1].inactive = true;
    list[webcam::Focus - 1].inactive = true;
    list[webcam::Focus - 1].step = 5;
    list[webcam::Zoom - 1].readOnly = true;
    return list;
}

// A camera with WebcamControls; setIds (optional) records every set the device took.
inline capture::fake::Device WebcamWithControls(std::u16string name, std::u16string link,
                                                std::vector<std::uint32_t>* setIds = nullptr)
{
    capture::fake::Device device = MakeDevice(std::move(name), std::move(link));
    device.controls = WebcamControls();
    device.onSetControl = [setIds](std::vector<capture::ControlInfo>& controls, std::uint32_t id,
                                   std::int64_t value) {
        if (setIds) setIds->push_back(id);
        capture::ControlInfo& c = controls[id - 1];  // ids are positions from 1
        switch (id) {
        case webcam::Autogain: controls[webcam::Gain - 1].inactive = value != 0; break;
        case webcam::ExposureAuto: controls[webcam::Exposure - 1].inactive = value != 0; break;
        case webcam::FocusAuto: controls[webcam::Focus - 1].inactive = value != 0; break;
        case webcam::Brightness:
            if (value > 50) {
                c.value = 50;
                return capture::kInvalidArg;
            }
            break;
        default: break;
        }
        return capture::kOk;
    };
    return device;
}
