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

    /** What the process holds once it has let go of what it took since `before`: read again until
        it holds no more than then, for at most `timeoutMs`. A thread the framework ends and
        detaches is still listed for a moment after it has returned (longer on a busy machine),
        and a socket closed by another thread a moment after its owner has gone. */
    static ProcessResources backTo (const ProcessResources& before, int timeoutMs = 2000)
    {
        auto resources = now();
        for (int waited = 0; waited < timeoutMs && ! resources.holdsNoMoreThan (before); waited += 10)
        {
            juce::Thread::sleep (10);
            resources = now();
        }
        return resources;
    }

    bool holdsNoMoreThan (const ProcessResources& other) const
    {
        return threads <= other.threads && sockets <= other.sockets && files <= other.files;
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
