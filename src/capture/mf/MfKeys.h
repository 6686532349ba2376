// The Media Foundation names of the capture layer's keys and GUIDs.
#pragma once

#include "capture/Capture.h"

#include <guiddef.h>

namespace capture::mf {

GUID ToWindows(const Guid& guid);
Guid FromWindows(const GUID& guid);

// The attribute GUID behind each key of the capture layer.
const GUID& AttributeKey(Key key);

}  // namespace capture::mf
