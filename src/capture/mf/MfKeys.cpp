/*
 * Converts between the capture layer's Guid and the Windows GUID by copying field by field. It
 * also maps each key of the layer to the attribute GUID that Media Foundation calls take. All keys
 * but one map to a Media Foundation constant; BusInfo maps to the program's own GUID.
 */
#include "MfKeys.h"

#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <cstring>

namespace capture::mf {

namespace {

// The program's own attribute: Media Foundation lists no bus, so no device
// carries it and a lost camera is found again by its link alone.
constexpr GUID kBusInfoKey = {
    0xf8d0111e, 0xdbb4, 0x40a3, {0xad, 0x11, 0x8e, 0x87, 0xb1, 0x02, 0xe5, 0x91}};

}  // namespace

// Only equal size is checked here, so both conversions copy member by member rather than copying
// the whole struct.
static_assert(sizeof(Guid) == sizeof(GUID), "the layer's GUID must match the Windows layout");

GUID ToWindows(const Guid& guid)
{
    GUID result;
    result.Data1 = guid.data1;
    result.Data2 = guid.data2;
    result.Data3 = guid.data3;
    // The copy uses the Windows field's size, so both directions move the same eight-byte tail.
    std::memcpy(result.Data4, guid.data4, sizeof result.Data4);
    return result;
}

Guid FromWindows(const GUID& guid)
{
    Guid result;
    // Windows declares Data1 as unsigned long, so the cast makes the narrowing to the layer's
    // 32-bit field explicit.
    result.data1 = static_cast<std::uint32_t>(guid.Data1);
    result.data2 = guid.Data2;
    result.data3 = guid.Data3;
    std::memcpy(result.data4, guid.Data4, sizeof result.data4);
    return result;
}

const GUID& AttributeKey(Key key)
{
    // There is no default case, so the compiler can warn when a key is added without a GUID.
    switch (key) {
    case Key::SourceType: return MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE;
    case Key::FriendlyName: return MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME;
    case Key::SymbolicLink: return MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK;
    case Key::BusInfo: return kBusInfoKey;
    case Key::EnableAdvancedVideoProcessing:
        return MF_SOURCE_READER_ENABLE_ADVANCED_VIDEO_PROCESSING;
    case Key::DisableConverters: return MF_READWRITE_DISABLE_CONVERTERS;
    case Key::MajorType: return MF_MT_MAJOR_TYPE;
    case Key::Subtype: return MF_MT_SUBTYPE;
    case Key::FrameSize: return MF_MT_FRAME_SIZE;
    case Key::FrameRate: return MF_MT_FRAME_RATE;
    case Key::DefaultStride: return MF_MT_DEFAULT_STRIDE;
    }
    // A value outside the enum gets GUID_NULL. Every branch returns an object with static storage,
    // so the reference never dangles.
    return GUID_NULL;
}

}  // namespace capture::mf
