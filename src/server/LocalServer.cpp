#include "LocalServer.h"
#include "HttpRequest.h"
#include "HttpRequestBuffer.h"
#include "ServerLog.h"
#include "SocketIo.h"
#include "StreamHeader.h"

#include <LumoResources.h>

namespace
{
    constexpr int acceptWaitWhileStreamingMs = 5;
    constexpr int acceptWaitIdleMs = 20;
    constexpr int sendTimeoutMs = 500;
    constexpr int requestTimeLimitMs = 1500;
    constexpr int requestWaitSliceMs = 20;
    constexpr int stopWaitMs = 3000;
    constexpr int stallStepMs = 5;
    constexpr int stallLimitMs = 2000;
    constexpr int slowWriteMs = 100;
    constexpr int drainFramesPerRead = 65536;

    constexpr const char* textPlain = "text/plain; charset=utf-8";
    constexpr const char* textHtml = "text/html; charset=utf-8";
    constexpr const char* javascript = "application/javascript; charset=utf-8";
    constexpr const char notFoundBody[] = "Not found";

    constexpr const char streamResponseHeader[] = "HTTP/1.1 200 OK\r\n"
                                                  "Content-Type: application/octet-stream\r\n"
                                                  "Cache-Control: no-store\r\n"
                                                  "X-Content-Type-Options: nosniff\r\n"
                                                  "Connection: close\r\n"
                                                  "\r\n";

    const char* reasonPhrase (int status)
    {
        switch (status)
        {
            case 200: return "OK";
            case 403: return "Forbidden";
            case 404: return "Not Found";
            case 405: return "Method Not Allowed";
            default:  return "Error";
        }
    }

    int millisecondsSince (juce::uint32 start)
    {
        return (int) (juce::Time::getMillisecondCounter() - start);
    }
}

//==============================================================================
LocalServer::LocalServer (LocalAudioSource& audioSource)
    : juce::Thread ("LUMO local server"),
      source (&audioSource),
      frameBuffer ((size_t) framesPerWrite * 2, 0.0f)
{
}

LocalServer::~LocalServer()
{
    stopThread (stopWaitMs);
    closeStream();
    listener.close();
    frameBuffer = {};
}

bool LocalServer::listenOn (int port)
{
    if (! listener.createListener (port, "127.0.0.1"))
        return false;

    // A client that resets between the readiness check and accept() must not leave the
    // thread blocked in accept().
    socketio::setNonBlocking (listener.getRawSocketHandle());
    listeningPort = port;
    return true;
}

int LocalServer::getListeningPort() const noexcept { return listeningPort; }
bool LocalServer::isStreaming() const noexcept { return streaming; }

void LocalServer::run()
{
    while (! threadShouldExit())
    {
        acceptStep();
        streamStep();
    }
}

//==============================================================================
void LocalServer::acceptStep()
{
    const auto waitMs = streamClient != nullptr ? acceptWaitWhileStreamingMs : acceptWaitIdleMs;
    const auto ready = listener.isConnected() ? listener.waitUntilReady (true, waitMs) : -1;

    if (ready < 0)
        juce::Thread::sleep (waitMs); // keeps the pace of the loop when the listener fails

    if (ready != 1)
        return;

    std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());

    if (connection == nullptr)
    {
        serverLog ("acceptation impossible");
        return;
    }

    if (const auto handle = connection->getRawSocketHandle(); handle >= 0)
        socketio::setSendTimeout (handle, sendTimeoutMs);

    handleConnection (std::move (connection));
}

void LocalServer::handleConnection (std::unique_ptr<juce::StreamingSocket> connection)
{
    const auto request = readRequest (*connection);

    if (! request.has_value())
        return;

    switch (chooseRoute (*request, listeningPort))
    {
        case HttpRoute::forbidden:        sendResponse (*connection, 403, textPlain, nullptr, 0); break;
        case HttpRoute::methodNotAllowed: sendResponse (*connection, 405, textPlain, nullptr, 0); break;
        case HttpRoute::page:             sendResponse (*connection, 200, textHtml, LumoResources::obs_html, LumoResources::obs_htmlSize); break;
        case HttpRoute::script:           sendResponse (*connection, 200, javascript, LumoResources::feed_js, LumoResources::feed_jsSize); break;
        case HttpRoute::notFound:         sendResponse (*connection, 404, textPlain, notFoundBody, (int) sizeof (notFoundBody) - 1); break;
        case HttpRoute::stream:           openStream (std::move (connection)); break;
    }
}

std::optional<HttpRequest> LocalServer::readRequest (juce::StreamingSocket& connection)
{
    const auto start = juce::Time::getMillisecondCounter();
    HttpRequestBuffer buffer;
    char chunk[HttpRequestBuffer::readSize];

    while (buffer.wantsMoreBytes())
    {
        const auto timeLeft = requestTimeLimitMs - millisecondsSince (start);

        if (timeLeft <= 0 || ! connection.isConnected() || threadShouldExit())
            return std::nullopt;

        // Waits in short slices so that a stop request is not held up by a slow client.
        const auto ready = connection.waitUntilReady (true, juce::jmin (timeLeft, requestWaitSliceMs));

        if (ready == 0)
            continue;

        if (ready != 1)
            return std::nullopt;

        // Non-blocking from here on, for every later write too.
        const auto received = connection.read (chunk, (int) sizeof (chunk), false);

        if (received <= 0)
            return std::nullopt;

        buffer.append (chunk, received);
    }

    if (! buffer.isComplete())
        return std::nullopt;

    return HttpRequest::parse (buffer.headerBlock());
}

void LocalServer::sendResponse (juce::StreamingSocket& connection, int status, const char* contentType,
                                const void* body, int bodyLength)
{
    const auto header = "HTTP/1.1 " + juce::String (status) + " " + reasonPhrase (status) + "\r\n"
                      + "Content-Type: " + contentType + "\r\n"
                      + "Content-Length: " + juce::String (body != nullptr ? bodyLength : 0) + "\r\n"
                      + "Cache-Control: no-store\r\n"
                      + "X-Content-Type-Options: nosniff\r\n"
                      + "Referrer-Policy: no-referrer\r\n"
                      + "Connection: close\r\n"
                      + "\r\n";

    const auto handle = connection.getRawSocketHandle();
    const auto headerLength = (int) header.getNumBytesAsUTF8();

    if (sendAll (handle, header.toRawUTF8(), headerLength) == headerLength && body != nullptr && bodyLength > 0)
        sendAll (handle, body, bodyLength);
}

//==============================================================================
void LocalServer::openStream (std::unique_ptr<juce::StreamingSocket> connection)
{
    closeStream();

    int generation = 0;
    double sampleRate = 0.0;
    drainSource (generation, sampleRate);

    const auto handle = connection->getRawSocketHandle();
    const auto headerLength = (int) sizeof (streamResponseHeader) - 1;

    if (sendAll (handle, streamResponseHeader, headerLength) != headerLength)
        return;

    const auto streamHeader = makeStreamHeader (sampleRate);

    if (sendAll (handle, streamHeader.data(), (int) streamHeader.size()) != (int) streamHeader.size())
        return;

    streamClient = std::move (connection);
    streamGeneration = generation;
    stalledMs = 0;
    pendingBytes = 0;
    streaming = true;
    serverLog ("flux ouvert");
}

void LocalServer::closeStream()
{
    if (streamClient != nullptr)
        serverLog ("flux fermé");

    streamClient.reset();
    streaming = false;
    streamGeneration = -1;
    pendingBytes = 0;
}

void LocalServer::streamStep()
{
    if (streamClient == nullptr)
    {
        int generation = 0;
        double sampleRate = 0.0;
        drainSource (generation, sampleRate);
        return;
    }

    forwardAudio();
}

// Discards what the ring holds, without copying it.
void LocalServer::drainSource (int& generation, double& sampleRate)
{
    while (source->readFrames (nullptr, drainFramesPerRead, generation, sampleRate) >= 1) {}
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

        if (! clientCanTakeBytes())
        {
            countStall(); // the frames just read are dropped
            return;
        }

        stalledMs = 0;

        if (! sendFrameBytes (0, frames * 8))
            return;
    }
}

bool LocalServer::clientCanTakeBytes()
{
    return streamClient->isConnected() && streamClient->waitUntilReady (false, 0) == 1;
}

void LocalServer::countStall()
{
    stalledMs += stallStepMs;

    if (stalledMs > stallLimitMs)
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
    const auto outcome = socketio::sendAvailable (streamClient->getRawSocketHandle(),
                                                  reinterpret_cast<const char*> (frameBuffer.data()) + offset, count);
    const auto elapsed = millisecondsSince (start);

    if (elapsed > slowWriteMs)
        serverLog ("écriture lente :", elapsed);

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

    stalledMs = 0;
    return sendFrameBytes (pendingOffset, pendingBytes);
}
