#pragma once

#include "LocalAudioSource.h"
#include "PagePlayback.h"
#include "HttpRequest.h"
#include "HttpRequestBuffer.h"
#include "SocketHandle.h"
#include "SocketIo.h"
#include "StreamArbiter.h"
#include "WakeUpSignal.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

namespace lumo::server
{
    /** One instance's HTTP server on 127.0.0.1, on a thread of its own: it answers the OBS page's
        requests and streams the mix to one client.

        One page plays: StreamArbiter says which, from the claims of the pages that ask, what the
        holder's reports say of the air and whether the holder takes audio. A page that must wait
        is held (its request answered once the stream is free) or refused with 409 and a time to
        ask again (X-Lumo-Retry-Ms). The holder takes no audio once its socket has refused audio
        for staleReaderMs, or once its reports say it played nothing while audio went to it, or,
        for a page that reports from where its audio flows (it says "X-Lumo-Page: 2"), once its
        reports stop: the buffers between the server and a stopped page hold seconds of audio,
        so the socket alone would tell it only once they are full.

        One thread does everything, so nothing on it may wait for a peer: requests are read without
        blocking from a small set of pending connections, polled together with the listener, and
        the stream step runs every streamIntervalMs whatever those connections do.

        The thread sleeps in that one wait. With no stream and nothing pending only a connection,
        or the wake-up that signalThreadShouldExit() sends, ends it before idleWaitLimitMs. The
        stream's own socket is in the wait too, so a reader that goes is noticed while no audio
        flows. */
    class LocalServer : public juce::Thread,
                        private juce::Thread::Listener
    {
    public:
        static constexpr int framesPerWrite = 4096;

        /** How often the stream step forwards the ring to the client. Each chunk costs the
            browser a wake-up of its network service, its renderer and the page's read loop, so
            this trades a few milliseconds of latency for most of the page's CPU. */
        static constexpr int streamIntervalMs = 15;

        /** Connections accepted whose request is still being read; a further one pushes out the
            oldest, so a program opening connections cannot hold the server. */
        static constexpr int maxPendingConnections = 8;

        /** The longest the idle thread sleeps: should a stop's wake-up ever be lost, the thread
            still ends by itself this soon, never at the stop's time limit, where it would be
            killed (which takes the host down on Linux). */
        static constexpr int idleWaitLimitMs = 1000;

        /** How long a stream reader may leave audio untaken before any page may take its place. */
        static constexpr int staleReaderMs = 1000;


        /** A page that takes the stream from another one that was playing (a scene switch in OBS,
            a reloaded page) starts with this much of what the other was sent, and the ring's
            audio after it, rather than with the present: it has its reserve at once and plays
            within a few milliseconds instead of the reserve's 60 and more. Only pages that say
            "X-Lumo-Page: 2", which leave out whatever starts beyond their reserve. */
        static constexpr int handOverReplayMs = 80;

        /** How long an answered connection waits for its peer to close before it is reset. */
        static constexpr int peerCloseWaitMs = 1000;

        explicit LocalServer (LocalAudioSource& audioSource);
        ~LocalServer() override;

        /** Listens on 127.0.0.1 on this port; the reason when it cannot. */
        socketio::ListenResult listenOn (int port);

        int getListeningPort() const noexcept;
        bool isStreaming() const noexcept;

        /** Detaches the stream client, if any, and closes its connection. */
        void closeStream();

        /** What the server saw of the page that holds the stream: its latest report, when audio
            last went to it, when another page was last refused. The server thread writes it and
            any thread copies it, each under pageLock, held only for the copy. */
        PagePlayback::Seen getPageSeen() const;

        void run() override;

    private:
        /** A connection whose request is being read, or whose answer went out and which waits for
            its peer to close first. The side that closes a connection first keeps it in TIME_WAIT
            for minutes, and Windows keeps an exclusive port from a new listener while a
            connection accepted on it lingers: so the server leaves the first close to the
            browser, which closes once it has the answer, and resets a connection whose peer does
            not close within peerCloseWaitMs. A restarted server then finds its port free. */
        struct PendingConnection
        {
            SocketHandle socket;
            HttpRequestBuffer request;
            juce::uint32 deadline = 0; // the request's time limit, the end of its hold, or the wait for the peer's close
            bool answered = false;
            bool readable = false; // what the last wait found
            StreamArbiter::PageId id = 0;
            bool held = false; // a stream request waiting for the stream
            StreamClaim claim = StreamClaim::tab;
            int pageGeneration = 1;
        };

        void exitSignalSent() override;

        void waitForActivity();
        int millisecondsUntilNextDeadline() const noexcept;
        bool isAcceptPaused() const noexcept;
        void acceptStep();
        void noteAcceptFailure();
        void readPendingRequests();
        void readFromStreamClient();
        bool readMore (PendingConnection& connection);
        void dropExpiredRequests();

        bool answerRequest (PendingConnection& connection);
        bool answerStreamRequest (PendingConnection& connection, const HttpRequest& request);
        static bool peerHasClosed (PendingConnection& connection);
        static bool sendResponse (SocketHandle& connection, int status, const char* contentType,
            const void* body, int bodyLength, const juce::String& extraHeaders = {});
        static bool sendRefusal (SocketHandle& connection, int retryMs);

        int takeReport (const juce::String& target);
        void refuseHeld (StreamArbiter::PageId page, int retryMs);
        void refuseDisplaced();
        void refuseExpiredHolds();
        void handOverIfDue();
        void publishContest();
        bool isStreamStepDue() noexcept;
        bool streamReaderHasLeft();
        bool isStreamReaderStale() const noexcept;
        StreamArbiter::HolderSigns holderSigns() const noexcept;
        void noteHolderReport (const PageReport& report);
        void openStream (SocketHandle connection, StreamArbiter::PageId page, StreamClaim claim, int pageGeneration);
        void drainSource (int& generation, double& sampleRate);
        bool mayReplayRecentFrames (int pageGeneration, int& generation, double& sampleRate);
        void sendRecentFrames();
        void keepRecent (int frames, int generation, double sampleRate);
        void forwardAudio();
        bool clientCanTakeBytes();
        void countStall();
        bool sendFrameBytes (int offset, int count);
        bool finishPendingWrite();

        LocalAudioSource* source;
        WakeUpSignal wakeUp;
        SocketHandle listener;
        int listeningPort = 0;
        SocketHandle streamClient;
        StreamArbiter arbiter;
        StreamArbiter::PageId nextPageId = 1;
        juce::uint64 streamToken = 0;
        bool holderReportsFromItsAudio = false; // its stream request said "X-Lumo-Page: 2"
        juce::uint32 holderHeardAt = 0; // its stream's opening or its latest report
        juce::uint32 holderPlayedAt = 0; // its opening, or its latest report that played or had nothing to play
        juce::int64 holderPlayed = -1; // frames played, as its latest report says
        bool audioSentSinceReport = false;
        bool holderHasReported = false;
        std::vector<StreamArbiter::PageId> displacedPages; // held pages pushed out in this pass, refused after it
        juce::uint32 publishedWaitingSince = 0;
        StreamClaim publishedHolderClaim = StreamClaim::tab;
        mutable juce::SpinLock pageLock;
        PagePlayback::Seen pageSeen;
        int streamGeneration = -1;
        std::atomic<bool> streaming { false };
        std::vector<float> frameBuffer;
        juce::uint32 nextStreamStepAt = 0;

        // Stall rule: the time since the stream client first refused audio, reset by any write it
        // takes. Measured on the clock, not in passes, since passes vary in length.
        bool stalled = false;
        juce::uint32 stalledSince = 0;

        // The frames last read for the stream, a ring of recentCapacity frames, for a hand-over;
        // `lastReadAt` tells whether they still run on into the ring's.
        std::vector<float> recentFrames;
        int recentCapacity = 0, recentNext = 0, recentCount = 0, recentGeneration = -1;
        juce::uint32 lastReadAt = 0;

        // The part of frameBuffer that a full socket buffer has not taken yet, sent on later passes.
        int pendingOffset = 0;
        int pendingBytes = 0;

        std::vector<PendingConnection> pendingConnections;

        // What the last wait found readable.
        bool listenerReady = false;
        bool streamClientReady = false;

        // After accept() fails (out of descriptors, say), the listener stays readable: it is left
        // out of the wait for a while, growing with each failure, so the loop does not spin.
        int acceptBackoffMs = 0;
        juce::uint32 acceptPausedUntil = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LocalServer)
    };

} // namespace lumo::server
