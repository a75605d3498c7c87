// A flush reaches the back end whatever stopped it before: a pause halts the back end without a
// flush, and what it held of the old frames must not play after the next restart. A capture that
// stops drops what it held too, so the next one starts afresh.
#include "AudioTestSupport.h"

#include <gtest/gtest.h>

using namespace platform;
using namespace platform::test;

namespace {

class CountingBackEnd final : public AudioDevice {
public:
    CountingBackEnd(AudioDirection direction, Callback callback)
        : AudioDevice(direction, 0, Pcm(8000, 16, 1), std::move(callback))
    {
        BeginNotifications();
    }
    ~CountingBackEnd() override { CloseForDestruction(); }
    int discards = 0;

protected:
    int Run() override { return AR_NoError; }
    int Halt(bool) override { return AR_NoError; }
    void Discard() override { ++discards; }
};

} // namespace

TEST(AudioDeviceReset, TheBackEndDiscardsOnEveryFlushAndNotOnAPause)
{
    enum class Before { Nothing, Playing, Paused };
    for (const Before before : {Before::Nothing, Before::Playing, Before::Paused}) {
        SCOPED_TRACE(static_cast<int>(before));
        Notifications n;
        CountingBackEnd device(AudioDirection::Output, n.Callback());
        Buffers bufs(1, 1600);
        ASSERT_EQ(bufs.PrepareAll(device), AR_NoError);
        if (before != Before::Nothing) {
            ASSERT_EQ(device.Write(bufs.headers[0]), AR_NoError);
        }
        if (before == Before::Paused) {
            ASSERT_EQ(device.Pause(), AR_NoError);
        }
        EXPECT_EQ(device.discards, 0);
        ASSERT_EQ(device.Reset(), AR_NoError);
        EXPECT_EQ(device.discards, 1);
        ASSERT_EQ(device.Close(), AR_NoError);
    }
}

TEST(AudioDeviceReset, AStoppedCaptureDiscards)
{
    Notifications n;
    CountingBackEnd device(AudioDirection::Input, n.Callback());
    Buffers bufs(1, 1600);
    ASSERT_EQ(bufs.PrepareAll(device), AR_NoError);
    ASSERT_EQ(device.AddBuffer(bufs.headers[0]), AR_NoError);
    ASSERT_EQ(device.Start(), AR_NoError);
    EXPECT_EQ(device.discards, 0);
    ASSERT_EQ(device.Stop(), AR_NoError);
    EXPECT_EQ(device.discards, 1);
    ASSERT_EQ(device.Reset(), AR_NoError);
    ASSERT_EQ(device.Close(), AR_NoError);
}
