// A listed capture device, not yet opened: its card name, node path and, when
// known, its bus info.
#pragma once

#include "StoreForwarder.h"
#include "capture/Capture.h"

#include <string>

namespace capture::v4l2 {

class V4l2Activate : public StoreForwarder<Activate> {
public:
    V4l2Activate(std::u16string_view friendlyName, std::u16string_view nodePath,
                 std::u16string_view busInfo = {});
    HResult ActivateObject(std::unique_ptr<MediaSource>* source) override;
};

// Opens the device node behind link as a media source.
HResult OpenSource(std::u16string_view link, std::unique_ptr<MediaSource>* source);

}  // namespace capture::v4l2
