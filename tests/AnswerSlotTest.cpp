// The slot an asynchronous reader's answers wait in for the next read.
#include "capture/AnswerSlot.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace capture;
using Slot = AnswerSlot<std::shared_ptr<int>>;

std::shared_ptr<int> Frame(int number)
{
    return std::make_shared<int>(number);
}

// The first read asks; answers keep the newest sample with every flag that
// came; each answer asks for the next, so a read asks only when none is out.
TEST(AnswerSlot, KeepsTheNewestSampleWithEveryFlagAndOneRequestOut)
{
    Slot slot;
    bool ask = false;
    Slot::Answer answer = slot.Take(&ask);
    EXPECT_TRUE(ask);
    EXPECT_FALSE(answer.sample);
    EXPECT_EQ(answer.flags, kStreamFlagStreamTick);

    EXPECT_TRUE(slot.Arrived(kOk, kStreamFlagCurrentMediaTypeChanged, 10, Frame(1)));
    EXPECT_TRUE(slot.Arrived(kOk, 0, 20, Frame(2)));
    EXPECT_TRUE(slot.Arrived(kOk, kStreamFlagStreamTick, 0, nullptr));
    answer = slot.Take(&ask);
    EXPECT_FALSE(ask);
    ASSERT_TRUE(answer.sample);
    EXPECT_EQ(*answer.sample, 2);
    EXPECT_EQ(answer.timestamp, 20);
    EXPECT_EQ(answer.flags, kStreamFlagCurrentMediaTypeChanged | kStreamFlagStreamTick);

    answer = slot.Take(&ask);
    EXPECT_FALSE(answer.sample);
    EXPECT_FALSE(ask);
}

// A failure stops the asking and is read first, before any later answer;
// the read after it asks again. A request that could not be sent is asked
// for at the next read; after the stream's end only a read asks again.
TEST(AnswerSlot, AFailureIsReadFirstAndTheNextReadAsksAgain)
{
    Slot slot;
    bool ask = false;
    slot.Take(&ask);
    EXPECT_TRUE(slot.Arrived(kOk, 0, 10, Frame(1)));
    EXPECT_FALSE(slot.Arrived(kVideoDeviceInvalidated, 0, 0, nullptr));
    EXPECT_FALSE(slot.Arrived(kOk, 0, 20, Frame(2)));
    Slot::Answer answer = slot.Take(&ask);
    EXPECT_EQ(answer.result, kVideoDeviceInvalidated);
    EXPECT_FALSE(answer.sample);
    EXPECT_TRUE(ask);

    slot.NotSent();
    slot.Take(&ask);
    EXPECT_TRUE(ask);

    EXPECT_FALSE(slot.Arrived(kOk, kStreamFlagEndOfStream, 0, nullptr));
    answer = slot.Take(&ask);
    EXPECT_EQ(answer.flags & kStreamFlagEndOfStream, kStreamFlagEndOfStream);
    EXPECT_TRUE(ask);
}

}  // namespace
