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
