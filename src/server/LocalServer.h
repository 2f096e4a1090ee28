#pragma once

#include "../processor/LocalAudioSource.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

struct HttpRequest;

/** One instance's HTTP server on 127.0.0.1, on a thread of its own: it answers the OBS page's
    requests one connection at a time and streams the mix to one client. */
class LocalServer : public juce::Thread
{
public:
    static constexpr int framesPerWrite = 4096;

    explicit LocalServer (LocalAudioSource& audioSource);
    ~LocalServer() override;

    /** Binds the listener to 127.0.0.1 on this port; the same listener serves every attempt. */
    bool listenOn (int port);

    int getListeningPort() const noexcept;
    bool isStreaming() const noexcept;

    /** Detaches the stream client, if any, and closes its connection. */
    void closeStream();

    void run() override;

private:
    void acceptStep();
    void streamStep();

    void handleConnection (std::unique_ptr<juce::StreamingSocket> connection);
    std::optional<HttpRequest> readRequest (juce::StreamingSocket& connection);
    static void sendResponse (juce::StreamingSocket& connection, int status, const char* contentType,
                              const void* body, int bodyLength);

    void openStream (std::unique_ptr<juce::StreamingSocket> connection);
    void drainSource (int& generation, double& sampleRate);
    void forwardAudio();
    bool clientCanTakeBytes();
    void countStall();
    bool sendFrameBytes (int offset, int count);
    bool finishPendingWrite();

    LocalAudioSource* source;
    juce::StreamingSocket listener;
    int listeningPort = 0;
    std::unique_ptr<juce::StreamingSocket> streamClient;
    int streamGeneration = -1;
    int stalledMs = 0;
    std::atomic<bool> streaming { false };
    std::vector<float> frameBuffer;

    // The part of frameBuffer that a full socket buffer has not taken yet, sent on later passes.
    int pendingOffset = 0;
    int pendingBytes = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LocalServer)
};
