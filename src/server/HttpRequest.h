#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string_view>

namespace lumo::server
{
    /** What the server answers to one request. */
    enum class HttpRoute
    {
        forbidden, // 403: not addressed to this server, or sent from another origin
        methodNotAllowed, // 405
        page, // 200, the OBS page
        script, // 200, the worklet script
        stream, // 200, the endless audio stream (or held, or 409 while another page plays)
        streamNavigation, // 403 with a short page: the stream's address opened as a page
        report, // 204, the page's report of its playing (400 malformed, 409 from a page without the stream)
        notFound // 404
    };

    /** How strongly a page asks for the stream, weakest first: any page outside OBS (a browser
        tab, a dock), a page in OBS whose source is not on air, one whose source is on air. */
    enum class StreamClaim
    {
        tab,
        obs,
        onAir
    };

    /** The few parts of a request's header block that the server looks at. */
    struct HttpRequest
    {
        juce::String method;
        juce::String target;
        juce::String host; // the value of the last Host line, untrimmed; empty without one
        juce::StringArray origins; // the value of every Origin line
        juce::StringArray fetchSites; // the value of every Sec-Fetch-Site line
        juce::StringArray fetchModes; // the value of every Sec-Fetch-Mode line
        juce::StringArray fetchDests; // the value of every Sec-Fetch-Dest line
        int pageGeneration = 1; // "X-Lumo-Page: 2" from pages that can wait with their request open and report from where their audio flows

        /** The target up to, not including, its first "?". */
        juce::String path() const;

        /** The claim of a stream request: "?page=tab", "?page=obs" or "?page=onair", and a tab's
            without a query. Nothing for any other query. */
        std::optional<StreamClaim> streamClaim() const;

        /** Whether the browser opens the target as a document (typed, or a link followed) rather
            than a page fetching it: Sec-Fetch-Mode "navigate" or Sec-Fetch-Dest "document". */
        bool isNavigation() const;

        /** Reads a header block (the bytes before CR LF CR LF). Nothing when it holds a byte other
            than CR, LF or printable ASCII, or when its request line has fewer than two fields. */
        static std::optional<HttpRequest> parse (std::string_view headerBlock);
    };

    /** Whether a Host value names this server: "127.0.0.1:" or "localhost:" and the port, after
        trimming and in any letter case. */
    bool isHostAllowed (const juce::String& hostValue, int listeningPort);

    /** Whether a browser sent the request on behalf of a page of another origin: an Origin other
        than this server's own, or a Sec-Fetch-Site other than "same-origin" (the page's own
        fetches) and "none" (typing the address, or OBS opening it). */
    bool isFromAnotherOrigin (const HttpRequest& request, int listeningPort);

    /** The answer, checked in this order: another origin, Host, method, path (and a stream's
        claim, and whether a page or a navigation asks for it). */
    HttpRoute chooseRoute (const HttpRequest& request, int listeningPort);

} // namespace lumo::server
