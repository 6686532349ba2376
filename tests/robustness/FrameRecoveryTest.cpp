// A format that could not be read when it changed (or when the camera was
// opened) is read again at the next tick: one failed read must not leave the
// window without pictures for as long as the camera stays open.
#include "SweepRig.h"

#include <gtest/gtest.h>

using namespace capture;
using capture::fake::Call;
using capture::fake::TypeSpec;

namespace robustness {
namespace {

struct Case {
    const char* what;
    Call call;  // fails (or gives no object) once, at its first call
    bool null;
};

const Case kCases[] = {
    {"current type not fetched", Call::GetCurrentMediaType, false},
    {"current type missing", Call::GetCurrentMediaType, true},
    {"size unreadable", Call::GetUINT64, false},
    {"subtype unreadable", Call::GetGUID, false},
};

void Inject(Rig& rig, const Case& c)
{
    if (c.null) {
        rig.backend.ReturnNull(c.call);
    } else {
        rig.backend.Fail(c.call, kFail);
    }
}

TEST(FrameRecovery, FormatChangeThatCouldNotBeReadIsReadAtTheNextTick)
{
    const TypeSpec changed{kSubtypeRgb24, PackPair(40, 20), PackPair(30, 1), 120};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.Start();
        rig.colour = Rgb{250, 250, 10};
        Tick(*rig.frame);
        ASSERT_EQ(Shown(rig.frame->frameBitmap), "64x48 #FAFA0A");

        fake::Frame first = SolidFrame(changed, Rgb{10, 20, 250});
        first.newType = changed;
        rig.backend.device(0).frames.push_back(first);
        Inject(rig, c);
        Tick(*rig.frame);
        EXPECT_EQ(Shown(rig.frame->frameBitmap), "64x48 #FAFA0A") << "the last picture stays";

        rig.colour = Rgb{128, 64, 32};
        Tick(*rig.frame);
        EXPECT_EQ(Shown(rig.frame->frameBitmap), "40x20 #804020");
        EXPECT_EQ(rig.camera().subtype, kSubtypeRgb24);
        EXPECT_EQ(rig.camera().stride, 120);
    }
}

TEST(FrameRecovery, SubtypeUnreadableAtOpenIsReadAtTheFirstTick)
{
    Rig rig;
    rig.Start();
    // Listing reads the subtypes of Cam B's two types; the third read is
    // the current type's.
    rig.backend.Fail(Call::GetGUID, kFail, 1, 2);
    ASSERT_TRUE(rig.camera().Open(u"link-B", 0, 0, 0));
    EXPECT_EQ(rig.camera().subtype, kGuidNull);
    rig.colour = Rgb{200, 30, 60};
    Tick(*rig.frame);
    EXPECT_EQ(rig.camera().subtype, kSubtypeNv12);
    EXPECT_EQ(Shown(rig.frame->frameBitmap), Shown(48, 32, ShownAs(kSubtypeNv12, rig.colour)));
}

TEST(FrameRecovery, CameraThatGoesAwayKeepsTheLastPictureAndItsReason)
{
    Rig rig;
    rig.backend.SetDescription(kDeviceNotConnected, u"No such device");
    rig.Start();
    rig.colour = Rgb{250, 250, 10};
    Tick(*rig.frame);
    ASSERT_EQ(Shown(rig.frame->frameBitmap), "64x48 #FAFA0A");
    ASSERT_EQ(rig.camera().lastError, u"");

    const int gone = 5;  // ticks
    rig.backend.Unplug(0);
    rig.colour = Rgb{10, 20, 250};
    for (int i = 0; i < gone; ++i) Tick(*rig.frame);
    EXPECT_EQ(Shown(rig.frame->frameBitmap).substr(0, 5), "64x48") << "dimmed, not dropped";
    EXPECT_EQ(rig.camera().lastError,
              u"Reading a frame from the camera failed (0x8007048F - No such device)");
    EXPECT_EQ(rig.camera().reader, nullptr) << "a gone camera is closed, to be opened again";

    // Back again: opened afresh at the next look, and pictures flow.
    rig.backend.Plug(0);
    rig.frame->live->lookPacing.Reset();
    Tick(*rig.frame);
    Tick(*rig.frame);
    EXPECT_EQ(Shown(rig.frame->frameBitmap), "64x48 #0A14FA");
}

}  // namespace
}  // namespace robustness
