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
            lumo.process ([] (int, juce::int64)
                { return 0.1f; });
        }

        const auto after = ProcessResources::backTo (before);
        EXPECT_EQ (after.threads, before.threads);
        EXPECT_EQ (after.sockets, before.sockets);
        EXPECT_EQ (after.files, before.files);
    }
}

namespace
{
    TEST (ManyInstances, TwentyInstancesShareTheAutomaticRangeAndTheRestSayWhy)
    {
        std::vector<std::unique_ptr<HostedLumo>> instances;
        for (int i = 0; i < 20; ++i)
        {
            instances.push_back (std::make_unique<HostedLumo> (48000.0, 256));
            ASSERT_TRUE (instances.back()->isLoaded());
        }

        const auto servers = PluginHost::describeServers (builtBundle());
        ASSERT_EQ (servers.size(), 20);
        for (int i = 0; i < 20; ++i)
        {
            if (i < 10)
            {
                EXPECT_EQ ((int) servers[i]["port"], 47100 + i);
                EXPECT_TRUE (servers[i]["problem"].isVoid());
                EXPECT_TRUE (TestSocket (47100 + i).isConnected());
            }
            else
            {
                EXPECT_EQ ((int) servers[i]["port"], 0);
                EXPECT_EQ (servers[i]["problem"]["code"].toString(), "noFreeAutomaticPort");
                EXPECT_EQ ((int) servers[i]["problem"]["port"], 0);
            }
        }
    }

    TEST (ManyInstances, TwoHundredLoadsBesideALiveStreamLeaveNothingBehind)
    {
        HostedLumo streaming (48000.0, 256);
        ASSERT_EQ (HostedLumo::firstPort(), 47100);
        TestSocket client (47100);
        client.send (httpGet ("/obs-stream", "127.0.0.1:47100"));
        ASSERT_EQ (client.receiveExactly (streamResponseHeader().size() + 16, 3000).size(), streamResponseHeader().size() + 16);

        {
            HostedLumo warmUp (48000.0, 256);
        }
        const auto before = ProcessResources::now();
        size_t received = 0;

        for (int round = 0; round < 200; ++round)
        {
            {
                HostedLumo other (48000.0, 256);
                ASSERT_TRUE (other.isLoaded());
                other.process ([] (int, juce::int64)
                    { return 0.2f; });
            }
            streaming.process ([] (int, juce::int64)
                { return 0.1f; });
            received += client.receiveSome (0).size();
        }

        received += client.receiveExactly (200 * 256 * 8 - received, 3000).size();
        EXPECT_EQ (received, 200u * 256u * 8u) << "the stream went on, frame for frame";
        EXPECT_FALSE (client.isClosedByPeer());

        const auto after = ProcessResources::backTo (before);
        EXPECT_EQ (after.threads, before.threads);
        EXPECT_EQ (after.sockets, before.sockets);
        EXPECT_EQ (after.files, before.files);
    }
}
