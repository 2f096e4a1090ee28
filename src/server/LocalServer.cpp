#include "LocalServer.h"
#include "HttpRequest.h"
#include "HttpRequestBuffer.h"
#include "ServerLog.h"
#include "SocketIo.h"
#include "StreamHeader.h"

#include <LumoResources.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace lumo::server
{
    namespace
    {
        constexpr int waitWithoutWakeUpMs = 20;
        constexpr int sendTimeoutMs = 500;
        constexpr int requestTimeLimitMs = 1500;
        constexpr int stopWaitMs = 3000;
        constexpr int stallLimitMs = 2000;
        constexpr int firstAcceptBackoffMs = 20;
        constexpr int longestAcceptBackoffMs = 1000;
        constexpr int slowWriteMs = 100;
        constexpr int drainFramesPerRead = 65536;
        constexpr int streamClientReadBytes = 16384;

        constexpr const char* textPlain = "text/plain; charset=utf-8";
        constexpr const char* textHtml = "text/html; charset=utf-8";
        constexpr const char* javascript = "application/javascript; charset=utf-8";
        constexpr const char notFoundBody[] = "Not found";
        constexpr const char streamTakenBody[] = "Another page plays this mix";

        // What a browser shows when the stream's address is opened as a page, in UTF-8.
        std::string streamAddressPage (int port)
        {
            const auto address = "http://127.0.0.1:" + std::to_string (port) + "/obs";
            return "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>LUMO</title></head><body>\n"
                   "<p>This address is LUMO\u2019s audio stream, which only LUMO\u2019s OBS page plays. In OBS, give a Browser source the address "
                + address + ".</p>\n"
                  "<p lang=\"fr\">Cette adresse est le flux audio de LUMO, que seule sa page OBS joue. Dans OBS, donnez \u00e0 une source Navigateur l\u2019adresse "
                + address + ".</p>\n</body></html>\n";
        }

        // The page shares memory between the worker that reads the stream and the worklet that
        // plays it, which a browser allows only in a cross-origin isolated page; its worker script
        // must then carry the same embedder policy. The resource policy keeps pages of other
        // origins from embedding any of these answers.
        constexpr const char crossOriginPolicies[] = "Cross-Origin-Opener-Policy: same-origin\r\n"
                                                     "Cross-Origin-Embedder-Policy: require-corp\r\n"
                                                     "Cross-Origin-Resource-Policy: same-origin\r\n";

        // The stream's token ties the page's reports to the stream it holds.
        juce::String streamResponseHeader (juce::uint64 token)
        {
            return "HTTP/1.1 200 OK\r\n"
                   "Content-Type: application/octet-stream\r\n"
                   "Cache-Control: no-store\r\n"
                   "X-Content-Type-Options: nosniff\r\n"
                   "X-Lumo-Stream: "
                + juce::String::toHexString ((juce::int64) token).paddedLeft ('0', 16) + "\r\n"
                + "Connection: close\r\n"
                  "\r\n";
        }

        // Unpredictable to another program, which could otherwise speak for the page.
        juce::uint64 newStreamToken()
        {
            std::random_device device;
            return ((juce::uint64) device() << 32) ^ (juce::uint64) device();
        }

        const char* reasonPhrase (int status)
        {
            switch (status)
            {
                case 200: return "OK";
                case 403: return "Forbidden";
                case 404: return "Not Found";
                case 204: return "No Content";
                case 400: return "Bad Request";
                case 405: return "Method Not Allowed";
                case 409: return "Conflict";
                default: return "Error";
            }
        }

        int millisecondsSince (juce::uint32 start)
        {
            return (int) (juce::Time::getMillisecondCounter() - start);
        }

        bool isReadableNow (int handle)
        {
            bool ready = false;
            return socketio::waitUntilReadable (&handle, &ready, 1, 0) == 1 && ready;
        }
    }

    //==============================================================================
    LocalServer::LocalServer (LocalAudioSource& audioSource)
        : juce::Thread ("LUMO local server"),
          source (&audioSource),
          frameBuffer ((size_t) framesPerWrite * 2, 0.0f)
    {
        pendingConnections.reserve (maxPendingConnections);
        addListener (this);
    }

    // Every connection still held is reset, not ended in order, so that none is left closing
    // on the port when the same port is bound again at once (see SocketHandle).
    LocalServer::~LocalServer()
    {
        stopThread (stopWaitMs);
        removeListener (this);
        closeStream();
        pendingConnections.clear();
        listener.close();
        frameBuffer = {};
    }

    // The listener is non-blocking: a client that resets between the readiness check and
    // accept() must not leave the thread blocked in accept().
    socketio::ListenResult LocalServer::listenOn (int port)
    {
        auto result = socketio::ListenResult::busy;
        SocketHandle candidate (socketio::listenOnLoopback (port, result));

        if (candidate.isOpen())
        {
            listener = std::move (candidate);
            listeningPort = port;
        }

        return result;
    }

    int LocalServer::getListeningPort() const noexcept { return listeningPort; }
    bool LocalServer::isStreaming() const noexcept { return streaming; }

    void LocalServer::run()
    {
        while (! threadShouldExit())
        {
            waitForActivity();
            acceptStep();
            readPendingRequests();
            readFromStreamClient();
            dropExpiredRequests();

            if (isStreamStepDue())
                forwardAudio();

            handOverIfDue();
            refuseExpiredHolds();
            publishContest();
        }
    }

    void LocalServer::exitSignalSent()
    {
        wakeUp.signal();
    }

    //==============================================================================
    // Waits until the listener, the stream client or a pending connection has something, the
    // wake-up is signalled, or the next deadline comes, and notes which of them are ready.
    void LocalServer::waitForActivity()
    {
        const auto watchListener = listener.isOpen() && ! isAcceptPaused();
        const auto watchStreamClient = streamClient.isOpen();
        const auto wakeUpHandle = wakeUp.getHandle();
        const auto longestWaitMs = wakeUpHandle >= 0 ? idleWaitLimitMs : waitWithoutWakeUpMs;
        auto waitMs = millisecondsUntilNextDeadline();
        waitMs = waitMs < 0 ? longestWaitMs : juce::jmin (waitMs, longestWaitMs);

        int handles[3 + maxPendingConnections];
        bool ready[3 + maxPendingConnections] {};
        int count = 0;

        if (wakeUpHandle >= 0)
            handles[count++] = wakeUpHandle;

        const auto listenerIndex = count;
        if (watchListener)
            handles[count++] = listener.get();

        const auto streamClientIndex = count;
        if (watchStreamClient)
            handles[count++] = streamClient.get();

        const auto firstPending = count;
        for (const auto& connection : pendingConnections)
            handles[count++] = connection.socket.get();

        const auto result = count > 0 ? socketio::waitUntilReadable (handles, ready, count, waitMs) : -1;

        if (result < 0)
        {
            // Keeps the loop from spinning when there is nothing to wait on or the wait fails.
            juce::Thread::sleep (juce::jmin (waitMs, waitWithoutWakeUpMs));
            listenerReady = false;
            streamClientReady = false;
            for (auto& connection : pendingConnections)
                connection.readable = false;
            return;
        }

        if (wakeUpHandle >= 0 && ready[0])
            wakeUp.clear();

        listenerReady = watchListener && ready[listenerIndex];
        streamClientReady = watchStreamClient && ready[streamClientIndex];

        for (size_t i = 0; i < pendingConnections.size(); ++i)
            pendingConnections[i].readable = ready[firstPending + (int) i];
    }

    // The time until something is due without any socket saying so: the next stream step, the
    // oldest pending request's time limit, the end of an accept back-off. -1 when nothing is.
    int LocalServer::millisecondsUntilNextDeadline() const noexcept
    {
        const auto now = juce::Time::getMillisecondCounter();
        auto soonest = -1;

        const auto consider = [&] (juce::uint32 deadline)
        {
            const auto remaining = juce::jmax (0, (int) (deadline - now));
            soonest = soonest < 0 ? remaining : juce::jmin (soonest, remaining);
        };

        if (streamClient.isOpen())
            consider (nextStreamStepAt);

        for (const auto& connection : pendingConnections)
            consider (connection.deadline);

        if (isAcceptPaused())
            consider (acceptPausedUntil);

        return soonest;
    }

    bool LocalServer::isAcceptPaused() const noexcept
    {
        return acceptBackoffMs > 0 && (int) (acceptPausedUntil - juce::Time::getMillisecondCounter()) > 0;
    }

    void LocalServer::acceptStep()
    {
        if (! listenerReady)
            return;

        auto outcome = socketio::AcceptResult::failed;
        SocketHandle connection (socketio::acceptConnection (listener.get(), outcome));

        if (! connection.isOpen())
        {
            serverLog ("acceptation impossible");

            // A client that reset before it was taken is gone, and the listener with it; only a
            // system short of descriptors or buffers leaves the listener readable to no end.
            if (outcome == socketio::AcceptResult::failed)
                noteAcceptFailure();
            return;
        }

        acceptBackoffMs = 0;
        socketio::setSendTimeout (connection.get(), sendTimeoutMs);

        // The oldest goes, a held request only when every one is held.
        if ((int) pendingConnections.size() == maxPendingConnections)
        {
            auto oldest = std::find_if (pendingConnections.begin(), pendingConnections.end(), [] (const PendingConnection& c)
                { return ! c.held; });
            if (oldest == pendingConnections.end())
                oldest = pendingConnections.begin();
            arbiter.heldLeft (oldest->id);
            pendingConnections.erase (oldest);
        }

        // Its request has usually arrived with it; a read is only tried when the socket says so.
        const auto readable = isReadableNow (connection.get());
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) requestTimeLimitMs;
        pendingConnections.push_back ({ std::move (connection), {}, deadline, false, readable, nextPageId++ });
    }

    void LocalServer::noteAcceptFailure()
    {
        acceptBackoffMs = acceptBackoffMs == 0 ? firstAcceptBackoffMs : juce::jmin (2 * acceptBackoffMs, longestAcceptBackoffMs);
        acceptPausedUntil = juce::Time::getMillisecondCounter() + (juce::uint32) acceptBackoffMs;
    }

    // One read for each connection that has bytes; a request once complete is answered at once.
    // A connection closed by its peer, over the size limit, or handed to the stream leaves the set.
    void LocalServer::readPendingRequests()
    {
        const auto finished = [this] (PendingConnection& connection)
        {
            if (! connection.readable)
                return false;

            if (connection.answered)
                return peerHasClosed (connection);

            // A held page sends nothing more: whatever comes is dropped, and its close ends its wait.
            if (connection.held)
            {
                if (! peerHasClosed (connection))
                    return false;
                arbiter.heldLeft (connection.id);
                return true;
            }

            if (! readMore (connection))
                return true;

            return connection.request.isComplete() && ! answerRequest (connection);
        };

        pendingConnections.erase (std::remove_if (pendingConnections.begin(), pendingConnections.end(), finished),
            pendingConnections.end());
        refuseDisplaced();
    }

    // Reads what is there, at most one read's worth. False when the connection is finished with:
    // closed by its peer, failed, or over the size limit without a complete header block.
    bool LocalServer::readMore (PendingConnection& connection)
    {
        if (! connection.request.wantsMoreBytes())
            return false;

        char chunk[HttpRequestBuffer::readSize];
        bool nothingYet = false;
        const auto received = socketio::receiveOnce (connection.socket.get(), chunk, (int) sizeof (chunk), nothingYet);

        if (received < 0 && nothingYet)
            return true;

        if (received <= 0)
            return false;

        connection.request.append (chunk, received);
        return connection.request.isComplete() || connection.request.wantsMoreBytes();
    }

    // The page sends nothing once its stream is open; whatever comes is read and dropped, so the
    // wait does not keep finding it. A read of nothing (the reader closed) or a failure (it
    // reset) means the reader is gone: the status follows at once, even while no audio flows.
    void LocalServer::readFromStreamClient()
    {
        if (streamClientReady && streamClient.isOpen() && streamReaderHasLeft())
            closeStream();
    }

    bool LocalServer::streamReaderHasLeft()
    {
        char discarded[streamClientReadBytes];
        bool nothingYet = false;
        const auto received = socketio::receiveOnce (streamClient.get(), discarded, (int) sizeof (discarded), nothingYet);
        return received == 0 || (received < 0 && ! nothingYet);
    }

    // A connection whose request is not complete within the time limit is closed unanswered; one
    // whose peer keeps it open after its answer is reset.
    void LocalServer::dropExpiredRequests()
    {
        const auto expired = [] (const PendingConnection& connection)
        {
            return ! connection.held && (int) (juce::Time::getMillisecondCounter() - connection.deadline) >= 0;
        };

        pendingConnections.erase (std::remove_if (pendingConnections.begin(), pendingConnections.end(), expired),
            pendingConnections.end());
    }

    // True when the answer went out whole and the connection stays, waiting for its peer to close.
    // A request that cannot be read gets nothing and its connection a reset; the stream's takes
    // its connection.
    bool LocalServer::answerRequest (PendingConnection& pending)
    {
        const auto request = HttpRequest::parse (pending.request.headerBlock());

        if (! request.has_value())
            return false;

        auto& connection = pending.socket;
        auto answered = false;

        switch (chooseRoute (*request, listeningPort))
        {
            case HttpRoute::forbidden: answered = sendResponse (connection, 403, textPlain, nullptr, 0); break;
            case HttpRoute::methodNotAllowed: answered = sendResponse (connection, 405, textPlain, nullptr, 0); break;
            case HttpRoute::page: answered = sendResponse (connection, 200, textHtml, LumoResources::obs_html, LumoResources::obs_htmlSize); break;
            case HttpRoute::script: answered = sendResponse (connection, 200, javascript, LumoResources::feed_js, LumoResources::feed_jsSize); break;
            case HttpRoute::report: answered = sendResponse (connection, takeReport (request->target), textPlain, nullptr, 0); break;
            case HttpRoute::notFound: answered = sendResponse (connection, 404, textPlain, notFoundBody, (int) sizeof (notFoundBody) - 1); break;
            case HttpRoute::streamNavigation:
            {
                const auto body = streamAddressPage (listeningPort);
                answered = sendResponse (connection, 403, textHtml, body.data(), (int) body.size());
                break;
            }
            case HttpRoute::stream: return answerStreamRequest (pending, *request);
        }

        pending.answered = answered;
        pending.deadline = juce::Time::getMillisecondCounter() + (juce::uint32) peerCloseWaitMs;
        return answered;
    }

    // True when the request stays, held until the stream is free. The newest request of a page
    // that may take the stream always wins: a page asking again has closed its older one.
    bool LocalServer::answerStreamRequest (PendingConnection& pending, const HttpRequest& request)
    {
        // The reader's connection is looked at now, not at the next wait: a reloaded page asks
        // again as soon as its old connection is closed.
        if (streamClient.isOpen() && streamReaderHasLeft())
            closeStream();

        const auto claim = *request.streamClaim();
        const auto now = juce::Time::getMillisecondCounter();
        const auto answer = arbiter.ask (pending.id, claim, request.pageGeneration >= 2, holderSigns(), now);

        if (answer.displaced.has_value())
            displacedPages.push_back (*answer.displaced);

        switch (answer.verdict)
        {
            case StreamArbiter::Verdict::take:
                openStream (std::move (pending.socket), pending.id, claim, request.pageGeneration);
                return false;
            case StreamArbiter::Verdict::hold:
                serverLog ("flux en attente : une autre page le joue");
                pending.held = true;
                pending.claim = claim;
                pending.pageGeneration = request.pageGeneration;
                pending.deadline = now + (juce::uint32) StreamArbiter::holdMs;
                return true;
            case StreamArbiter::Verdict::refuse: break;
        }

        serverLog ("flux refusé : une autre page le joue");
        pending.answered = sendRefusal (pending.socket, answer.retryMs);
        pending.deadline = now + (juce::uint32) peerCloseWaitMs;
        return pending.answered;
    }

    bool LocalServer::sendRefusal (SocketHandle& connection, int retryMs)
    {
        return sendResponse (connection, 409, textPlain, streamTakenBody, (int) sizeof (streamTakenBody) - 1,
            "X-Lumo-Retry-Ms: " + juce::String (retryMs) + "\r\n");
    }

    // A held page refused now waits for its peer's close, as any answered connection does.
    void LocalServer::refuseHeld (StreamArbiter::PageId page, int retryMs)
    {
        for (auto& pending : pendingConnections)
        {
            if (pending.id != page || ! pending.held)
                continue;

            pending.held = false;
            pending.answered = sendRefusal (pending.socket, retryMs);
            pending.deadline = juce::Time::getMillisecondCounter() + (juce::uint32) (pending.answered ? peerCloseWaitMs : 0);
        }
    }

    // Not while the set of pending connections is being gone through.
    void LocalServer::refuseDisplaced()
    {
        for (const auto page : displacedPages)
            refuseHeld (page, StreamArbiter::retryLaterMs);
        displacedPages.clear();
    }

    void LocalServer::refuseExpiredHolds()
    {
        for (const auto page : arbiter.expired (juce::Time::getMillisecondCounter()))
            refuseHeld (page, StreamArbiter::retryNowMs);
    }

    // After whatever happened in this pass (the holder gone, off air, silent; a hold ended), the
    // held page whose turn it is takes the stream.
    void LocalServer::handOverIfDue()
    {
        if (! arbiter.hasHeld())
            return;

        const auto page = arbiter.next (holderSigns());
        if (! page.has_value())
            return;

        for (auto& pending : pendingConnections)
        {
            if (pending.id != *page)
                continue;

            pending.held = false;
            openStream (std::move (pending.socket), pending.id, pending.claim, pending.pageGeneration);
        }

        pendingConnections.erase (std::remove_if (pendingConnections.begin(), pendingConnections.end(), [] (const PendingConnection& c)
                                      { return ! c.socket.isOpen(); }),
            pendingConnections.end());
    }

    // What the window reads of who holds the stream, copied when it changes.
    void LocalServer::publishContest()
    {
        const auto since = arbiter.onAirWaitingSince (juce::Time::getMillisecondCounter());
        const auto claim = arbiter.holderClaim().value_or (StreamClaim::tab);
        if (since == publishedWaitingSince && claim == publishedHolderClaim)
            return;

        publishedWaitingSince = since;
        publishedHolderClaim = claim;
        const juce::SpinLock::ScopedLockType lock (pageLock);
        pageSeen.onAirWaitingSince = since;
        pageSeen.holderClaim = claim;
    }

    // Whatever an answered peer still sends is dropped. Once it has closed, closing this side
    // ends the connection without leaving it on the port.
    bool LocalServer::peerHasClosed (PendingConnection& connection)
    {
        char discarded[HttpRequestBuffer::readSize];
        bool nothingYet = false;
        const auto received = socketio::receiveOnce (connection.socket.get(), discarded, (int) sizeof (discarded), nothingYet);

        if (received > 0 || nothingYet)
            return false;

        connection.socket.closeGracefully();
        return true;
    }

    // True when the whole response went.
    bool LocalServer::sendResponse (SocketHandle& connection, int status, const char* contentType,
        const void* body, int bodyLength, const juce::String& extraHeaders)
    {
        const auto header = "HTTP/1.1 " + juce::String (status) + " " + reasonPhrase (status) + "\r\n"
            + "Content-Type: " + contentType + "\r\n"
            + (status == 204 ? juce::String() : "Content-Length: " + juce::String (body != nullptr ? bodyLength : 0) + "\r\n")
            + "Cache-Control: no-store\r\n"
            + "X-Content-Type-Options: nosniff\r\n"
            + "Referrer-Policy: no-referrer\r\n"
            + crossOriginPolicies
            + extraHeaders
            + "Connection: close\r\n"
            + "\r\n";

        const auto handle = connection.get();
        const auto headerLength = (int) header.getNumBytesAsUTF8();

        if (sendAll (handle, header.toRawUTF8(), headerLength) != headerLength)
            return false;

        return body == nullptr || bodyLength <= 0 || sendAll (handle, body, bodyLength) == bodyLength;
    }

    //==============================================================================
    // 204 for a report of the page that holds the stream, 409 for any other page's (which
    // changes nothing), 400 for one that does not read.
    int LocalServer::takeReport (const juce::String& target)
    {
        const auto report = PageReport::parse (target.fromFirstOccurrenceOf ("?", false, false));
        if (! report.has_value())
            return 400;

        if (! streamClient.isOpen() || report->stream != streamToken)
            return 409;

        noteHolderReport (*report);

        const juce::SpinLock::ScopedLockType lock (pageLock);
        pageSeen.report = report;
        pageSeen.reportedAt = holderHeardAt;
        return 204;
    }

    PagePlayback::Seen LocalServer::getPageSeen() const
    {
        const juce::SpinLock::ScopedLockType lock (pageLock);
        return pageSeen;
    }

    //==============================================================================
    bool LocalServer::isStreamReaderStale() const noexcept
    {
        return stalled && millisecondsSince (stalledSince) >= staleReaderMs;
    }

    // A report that shows the page played, or had nothing to play, is a sign that it takes audio.
    void LocalServer::noteHolderReport (const PageReport& report)
    {
        const auto now = juce::Time::getMillisecondCounter();
        const auto played = report.played > holderPlayed && report.context == PageReport::Context::running;
        if (played || ! audioSentSinceReport || holderPlayed < 0)
            holderPlayedAt = now;

        holderPlayed = report.played;
        holderHeardAt = now;
        holderHasReported = true;
        audioSentSinceReport = false;
        arbiter.holderReports (report.onAir);
    }

    // How long the holder has shown no sign of taking audio. A page that reports from where its
    // audio flows shows none while its reports stop; another's reports stop when its main thread
    // is busy while its worker still reads, so only what they say counts.
    StreamArbiter::HolderSigns LocalServer::holderSigns() const noexcept
    {
        if (! streamClient.isOpen())
            return {};

        const auto quietUntil = holderReportsFromItsAudio ? juce::Time::getMillisecondCounter() : holderHeardAt;
        return { isStreamReaderStale(), juce::jmax (0, (int) (quietUntil - holderPlayedAt)), holderHasReported };
    }

    // The stream's first report may wait for the page's audio graph: the silence counts from
    // the opening, so a page just given the stream has as long as any to say it plays.
    void LocalServer::openStream (SocketHandle connection, StreamArbiter::PageId page, StreamClaim claim, int pageGeneration)
    {
        closeStream();

        int generation = 0;
        double sampleRate = 0.0;
        const auto replay = mayReplayRecentFrames (pageGeneration, generation, sampleRate);
        if (! replay)
            drainSource (generation, sampleRate);

        const auto handle = connection.get();
        const auto token = newStreamToken();
        const auto header = streamResponseHeader (token);
        const auto headerLength = (int) header.getNumBytesAsUTF8();

        if (sendAll (handle, header.toRawUTF8(), headerLength) != headerLength)
            return;

        const auto streamHeader = makeStreamHeader (sampleRate);

        if (sendAll (handle, streamHeader.data(), (int) streamHeader.size()) != (int) streamHeader.size())
            return;

        streamClient = std::move (connection);
        arbiter.opened (page, claim);
        holderReportsFromItsAudio = pageGeneration >= 2;
        holderHeardAt = holderPlayedAt = juce::Time::getMillisecondCounter();
        holderPlayed = -1;
        audioSentSinceReport = false;
        holderHasReported = false;
        streamToken = token;
        {
            const juce::SpinLock::ScopedLockType lock (pageLock);
            pageSeen.streamOpen = true;
            pageSeen.streamOpenedAt = juce::Time::getMillisecondCounter();
            pageSeen.report.reset();
        }
        streamGeneration = generation;
        nextStreamStepAt = juce::Time::getMillisecondCounter() + (juce::uint32) streamIntervalMs;
        stalled = false;
        pendingBytes = 0;
        streaming = true;
        serverLog ("flux ouvert");

        if (replay)
            sendRecentFrames();
    }

    // With a reset: the audio still on its way is of no use to a reader that has gone or must
    // reconnect, and an orderly end would leave the connection, and so the port, held for as long
    // as a stalled reader keeps its end open.
    void LocalServer::closeStream()
    {
        if (streamClient.isOpen())
            serverLog ("flux fermé");

        streamClient.close();
        arbiter.holderLeft();
        streaming = false;
        {
            const juce::SpinLock::ScopedLockType lock (pageLock);
            pageSeen.streamOpen = false;
            pageSeen.report.reset();
        }
        streamGeneration = -1;
        pendingBytes = 0;
    }

    // Only a stream has steps. Without a client the ring is left alone: once full it keeps its
    // oldest frames and the audio thread's writes fall through, and opening a stream drains it,
    // so a client still starts with the present while an idle server never wakes up.
    // Steps keep a regular pace: each is due one interval after the last was due, unless the
    // server fell behind by more than that, when the pace starts again from now.
    bool LocalServer::isStreamStepDue() noexcept
    {
        if (! streamClient.isOpen())
            return false;

        const auto now = juce::Time::getMillisecondCounter();

        if ((int) (nextStreamStepAt - now) > 0)
            return false;

        nextStreamStepAt += (juce::uint32) streamIntervalMs;

        if ((int) (nextStreamStepAt - now) <= 0)
            nextStreamStepAt = now + (juce::uint32) streamIntervalMs;

        return true;
    }

    // Discards what the ring holds, without copying it.
    void LocalServer::drainSource (int& generation, double& sampleRate)
    {
        recentCount = 0; // no longer followed by the ring's frames
        while (source->readFrames (nullptr, drainFramesPerRead, generation, sampleRate) >= 1) {}
    }

    // The frames last read run on into the ring's only if they were read a moment ago, at the same
    // rate: the ring is then not drained, and the page gets them, then the ring's.
    bool LocalServer::mayReplayRecentFrames (int pageGeneration, int& generation, double& sampleRate)
    {
        source->readFrames (nullptr, 0, generation, sampleRate);
        return pageGeneration >= 2 && recentCount > 0 && generation == recentGeneration
            && millisecondsSince (lastReadAt) <= 3 * streamIntervalMs;
    }

    // The newest of them, as much as one write holds, through frameBuffer: what the socket does
    // not take at once goes on the next passes, as any write's rest does.
    void LocalServer::sendRecentFrames()
    {
        const auto frames = juce::jmin (recentCount, framesPerWrite);
        for (int i = 0; i < frames; ++i)
        {
            const auto slot = (recentNext - frames + i + recentCapacity) % recentCapacity;
            frameBuffer[(size_t) (2 * i)] = recentFrames[(size_t) (2 * slot)];
            frameBuffer[(size_t) (2 * i + 1)] = recentFrames[(size_t) (2 * slot + 1)];
        }
        sendFrameBytes (0, frames * 8);
    }

    void LocalServer::keepRecent (int frames, int generation, double sampleRate)
    {
        if (generation != recentGeneration)
        {
            recentGeneration = generation;
            recentCapacity = juce::jmax (1, (int) std::ceil (sampleRate * handOverReplayMs / 1000.0));
            recentFrames.assign ((size_t) recentCapacity * 2, 0.0f);
            recentNext = recentCount = 0;
        }

        for (int offset = juce::jmax (0, frames - recentCapacity); offset < frames;)
        {
            const auto count = juce::jmin (frames - offset, recentCapacity - recentNext);
            std::copy_n (frameBuffer.data() + 2 * offset, 2 * count, recentFrames.data() + 2 * recentNext);
            recentNext = (recentNext + count) % recentCapacity;
            offset += count;
        }
        recentCount = juce::jmin (recentCapacity, recentCount + frames);
        lastReadAt = juce::Time::getMillisecondCounter();
    }

    void LocalServer::forwardAudio()
    {
        if (pendingBytes > 0 && ! finishPendingWrite())
            return;

        int generation = 0;
        double sampleRate = 0.0;

        for (;;)
        {
            const auto frames = source->readFrames (frameBuffer.data(), framesPerWrite, generation, sampleRate);

            if (generation != streamGeneration)
            {
                closeStream();
                return;
            }

            if (frames == 0)
                return;

            keepRecent (frames, generation, sampleRate);

            if (! clientCanTakeBytes())
            {
                countStall(); // the frames just read are dropped
                return;
            }

            stalled = false;

            if (! sendFrameBytes (0, frames * 8))
                return;
        }
    }

    bool LocalServer::clientCanTakeBytes()
    {
        return socketio::canSendNow (streamClient.get());
    }

    void LocalServer::countStall()
    {
        if (! stalled)
        {
            stalled = true;
            stalledSince = juce::Time::getMillisecondCounter();
        }

        if (millisecondsSince (stalledSince) > stallLimitMs)
        {
            serverLog ("source muette depuis 2 s");
            closeStream();
        }
    }

    // Sends bytes of frameBuffer. A socket whose buffer filled up keeps the rest for the next
    // passes (so a backlog never cuts the stream); any other shortfall ends the stream.
    bool LocalServer::sendFrameBytes (int offset, int count)
    {
        const auto start = juce::Time::getMillisecondCounter();
        const auto outcome = socketio::sendAvailable (streamClient.get(),
            reinterpret_cast<const char*> (frameBuffer.data()) + offset, count);
        const auto elapsed = millisecondsSince (start);

        if (elapsed > slowWriteMs)
            serverLog ("écriture lente :", elapsed);

        if (outcome.sent > 0)
        {
            audioSentSinceReport = true;
            const juce::SpinLock::ScopedLockType lock (pageLock);
            pageSeen.audioSentAt = juce::Time::getMillisecondCounter();
        }

        if (outcome.sent == count)
        {
            pendingBytes = 0;
            return true;
        }

        if (outcome.wouldBlock)
        {
            pendingOffset = offset + outcome.sent;
            pendingBytes = count - outcome.sent;
            return false;
        }

        serverLog ("écriture refusée");
        closeStream();
        return false;
    }

    bool LocalServer::finishPendingWrite()
    {
        if (! clientCanTakeBytes())
        {
            countStall();
            return false;
        }

        stalled = false;
        return sendFrameBytes (pendingOffset, pendingBytes);
    }

} // namespace lumo::server
