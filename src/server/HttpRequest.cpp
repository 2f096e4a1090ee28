#include "HttpRequest.h"

namespace lumo::server
{
    namespace
    {
        bool isAllowedHeaderByte (unsigned char byte) noexcept
        {
            return byte == '\r' || byte == '\n' || (byte >= 32 && byte <= 126);
        }

        /** The value after the first colon when the line's name matches, in any letter case. */
        std::optional<juce::String> headerValue (const juce::String& line, const char* lowerCaseNameWithColon)
        {
            if (! line.startsWithIgnoreCase (lowerCaseNameWithColon))
                return std::nullopt;

            return line.fromFirstOccurrenceOf (":", false, false);
        }

        bool isOwnOrigin (const juce::String& origin, int listeningPort)
        {
            const auto value = origin.trim().toLowerCase();
            const auto port = juce::String (listeningPort);
            return value == "http://127.0.0.1:" + port || value == "http://localhost:" + port;
        }
    }

    juce::String HttpRequest::path() const
    {
        return target.upToFirstOccurrenceOf ("?", false, false);
    }

    std::optional<StreamClaim> HttpRequest::streamClaim() const
    {
        const auto query = target.fromFirstOccurrenceOf ("?", false, false);

        if (! target.containsChar ('?') || query == "page=tab")
            return StreamClaim::tab;
        if (query == "page=obs")
            return StreamClaim::obs;
        if (query == "page=onair")
            return StreamClaim::onAir;

        return std::nullopt;
    }

    bool HttpRequest::isNavigation() const
    {
        for (const auto& mode : fetchModes)
            if (mode.trim().equalsIgnoreCase ("navigate"))
                return true;

        for (const auto& dest : fetchDests)
            if (dest.trim().equalsIgnoreCase ("document"))
                return true;

        return false;
    }

    std::optional<HttpRequest> HttpRequest::parse (std::string_view headerBlock)
    {
        for (const auto byte : headerBlock)
            if (! isAllowedHeaderByte ((unsigned char) byte))
                return std::nullopt;

        const auto lines = juce::StringArray::fromLines (juce::String (headerBlock.data(), headerBlock.size()));

        if (lines.isEmpty())
            return std::nullopt;

        const auto fields = juce::StringArray::fromTokens (lines[0], " ", "");

        if (fields.size() < 2)
            return std::nullopt;

        HttpRequest request;
        request.method = fields[0];
        request.target = fields[1];

        for (int i = 1; i < lines.size(); ++i)
        {
            if (auto host = headerValue (lines[i], "host:"))
                request.host = *host;
            else if (auto origin = headerValue (lines[i], "origin:"))
                request.origins.add (*origin);
            else if (auto site = headerValue (lines[i], "sec-fetch-site:"))
                request.fetchSites.add (*site);
            else if (auto mode = headerValue (lines[i], "sec-fetch-mode:"))
                request.fetchModes.add (*mode);
            else if (auto dest = headerValue (lines[i], "sec-fetch-dest:"))
                request.fetchDests.add (*dest);
            else if (auto generation = headerValue (lines[i], "x-lumo-page:"))
                request.pageGeneration = generation->trim() == "2" ? 2 : 1;
        }

        return request;
    }

    bool isHostAllowed (const juce::String& hostValue, int listeningPort)
    {
        const auto value = hostValue.trim().toLowerCase();
        const auto port = juce::String (listeningPort);
        return value == "127.0.0.1:" + port || value == "localhost:" + port;
    }

    bool isFromAnotherOrigin (const HttpRequest& request, int listeningPort)
    {
        for (const auto& origin : request.origins)
            if (! isOwnOrigin (origin, listeningPort))
                return true;

        // "same-site" included: a page on another port of 127.0.0.1 is another program's page.
        for (const auto& site : request.fetchSites)
            if (const auto value = site.trim(); ! value.equalsIgnoreCase ("same-origin") && ! value.equalsIgnoreCase ("none"))
                return true;

        return false;
    }

    HttpRoute chooseRoute (const HttpRequest& request, int listeningPort)
    {
        if (isFromAnotherOrigin (request, listeningPort) || ! isHostAllowed (request.host, listeningPort))
            return HttpRoute::forbidden;

        if (request.method != "GET")
            return HttpRoute::methodNotAllowed;

        const auto path = request.path();

        if (path == "/" || path == "/obs")
            return HttpRoute::page;

        if (path == "/feed.js")
            return HttpRoute::script;

        if (path == "/obs-report")
            return HttpRoute::report;

        // A stream opened as a page (the address typed, or a link from a chat) would download for
        // ever and keep OBS's source from the stream: it gets a page that says where it belongs.
        if (path == "/obs-stream")
            return ! request.streamClaim().has_value() ? HttpRoute::notFound
                 : request.isNavigation()              ? HttpRoute::streamNavigation
                                                       : HttpRoute::stream;

        return HttpRoute::notFound;
    }

} // namespace lumo::server
