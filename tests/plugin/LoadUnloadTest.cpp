// Instances come and go in a DAW all day: nothing may stay behind.
#include "support/HostedLumo.h"
#include "support/ProcessResources.h"
#include "support/TestSocket.h"

#include <gtest/gtest.h>

namespace
{
    TEST (LoadUnload, FiftyInstancesLeaveNoThreadOrSocketBehind)
    {
        // The first load brings JUCE's own process-wide helpers; they stay by design.
        HostedLumo { 48000.0, 256 };
        const auto before = ProcessResources::now();

        for (int round = 0; round < 50; ++round)
        {
            HostedLumo lumo (48000.0, 256);
            ASSERT_TRUE (lumo.isLoaded());
            ASSERT_EQ (HostedLumo::firstPort(), 47100) << "round " << round;

            TestSocket client (47100);
            client.send (httpGet ("/obs-stream", "127.0.0.1:47100"));
            client.receiveExactly (streamResponseHeader().size() + 16, 3000);
            lumo.process ([] (int, juce::int64) { return 0.1f; });
        }

        const auto after = ProcessResources::now();
        EXPECT_EQ (after.threads, before.threads);
        EXPECT_EQ (after.sockets, before.sockets);
        EXPECT_EQ (after.files, before.files);
    }
}
