#pragma once

#include <juce_core/juce_core.h>

/** What this process holds right now, read from /proc: to show that nothing is left behind. */
struct ProcessResources
{
    int threads = 0;
    int sockets = 0;
    int files = 0;

    static ProcessResources now()
    {
        ProcessResources resources;
        resources.threads = juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);

        for (const auto& entry : juce::File ("/proc/self/fd").findChildFiles (juce::File::findFiles | juce::File::findDirectories, false))
        {
            const auto target = entry.getLinkedTarget().getFileName();
            ++resources.files;
            if (target.startsWith ("socket:"))
                ++resources.sockets;
        }

        return resources;
    }
};

/** A port held by someone else: a plain listener on 127.0.0.1. */
class HeldPort
{
public:
    explicit HeldPort (int port) { listener.createListener (port, "127.0.0.1"); }
    bool isHeld() const { return listener.isConnected(); }

private:
    juce::StreamingSocket listener;
};
