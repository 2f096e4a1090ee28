// Raw requests against a real LUMO server on 127.0.0.1: what comes back, byte for byte.
#include "support/TemporarySettingsHome.h"
#include "support/TestSocket.h"
#include "plugin/LumoProcessor.h"

#include <gtest/gtest.h>

using namespace lumo::plugin;

namespace
{
    constexpr int port = 47100;

    std::string resource (const char* name)
    {
        return juce::File (LUMO_SOURCE_DIR).getChildFile ("src/resources").getChildFile (name).loadFileAsString().toStdString();
    }

    // Every answer but the stream's: the page is cross-origin isolated (its worker and worklet
    // share memory), and no page of another origin may embed any of them.
    std::string response (int status, const std::string& reason, const std::string& type, const std::string& body)
    {
        return "HTTP/1.1 " + std::to_string (status) + " " + reason + "\r\n"
            + "Content-Type: " + type + "\r\n"
            + "Content-Length: " + std::to_string (body.size()) + "\r\n"
            + "Cache-Control: no-store\r\n"
            + "X-Content-Type-Options: nosniff\r\n"
            + "Referrer-Policy: no-referrer\r\n"
            + "Cross-Origin-Opener-Policy: same-origin\r\n"
            + "Cross-Origin-Embedder-Policy: require-corp\r\n"
            + "Cross-Origin-Resource-Policy: same-origin\r\n"
            + "Connection: close\r\n"
            + "\r\n" + body;
    }

    const std::string plain = "text/plain; charset=utf-8";
    const std::string page = response (200, "OK", "text/html; charset=utf-8", resource ("obs.html"));
    const std::string script = response (200, "OK", "application/javascript; charset=utf-8", resource ("feed.js"));
    const std::string forbidden = response (403, "Forbidden", plain, "");
    const std::string notAllowed = response (405, "Method Not Allowed", plain, "");
    const std::string notFound = response (404, "Not Found", plain, "Not found");
    const std::string closedSilently;

    // The stream's address opened as a page gets a page that says where the address belongs.
    const std::string streamAddressPage = response (403, "Forbidden", "text/html; charset=utf-8",
        "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>LUMO</title></head><body>\n"
        "<p>This address is LUMO\u2019s audio stream, which only LUMO\u2019s OBS page plays. In OBS, give a Browser source the address http://127.0.0.1:47100/obs.</p>\n"
        "<p lang=\"fr\">Cette adresse est le flux audio de LUMO, que seule sa page OBS joue. Dans OBS, donnez \u00e0 une source Navigateur l\u2019adresse http://127.0.0.1:47100/obs.</p>\n"
        "</body></html>\n");

    const std::string goodHost = "127.0.0.1:47100";

    struct RequestCase
    {
        const char* name;
        std::vector<std::string> segments; // sent 100 ms apart
        std::string expected;
    };

    void PrintTo (const RequestCase& c, std::ostream* out) { *out << c.name; }

    class RequestTable : public testing::TestWithParam<RequestCase>
    {
    protected:
        static void SetUpTestSuite()
        {
            home = std::make_unique<TemporarySettingsHome>();
            processor = std::make_unique<LumoProcessor>();
            processor->prepareToPlay (48000.0, 256);
        }

        static void TearDownTestSuite()
        {
            processor.reset();
            home.reset();
        }

        static inline std::unique_ptr<TemporarySettingsHome> home;
        static inline std::unique_ptr<LumoProcessor> processor;
    };

    TEST_P (RequestTable, AnswersExactlyOrClosesWithoutAWord)
    {
        ASSERT_EQ (processor->getServerHost().getUrl(), "http://127.0.0.1:47100/obs");
        TestSocket client (port);
        ASSERT_TRUE (client.isConnected());

        for (size_t i = 0; i < GetParam().segments.size(); ++i)
        {
            if (i > 0)
                juce::Thread::sleep (100);
            client.send (GetParam().segments[i]);
        }

        // An answer is read as a browser reads it (the server leaves the first close to the
        // browser); a request without one is closed at once.
        const auto silent = GetParam().expected.empty();
        const auto received = silent ? client.receiveUntilClosed (5000) : client.receiveResponse (5000);
        EXPECT_TRUE (client.isClosedByPeer() || ! silent);
        EXPECT_EQ (received, GetParam().expected);
    }

    // One request a line.
    // clang-format off
    INSTANTIATE_TEST_SUITE_P (Requests, RequestTable, testing::Values (
        RequestCase { "Page", { httpGet ("/obs", goodHost) }, page },
        RequestCase { "PageAtRoot", { httpGet ("/", goodHost) }, page },
        RequestCase { "PageWithQuery", { httpGet ("/obs?vu=1", goodHost) }, page },
        RequestCase { "RootWithQuery", { httpGet ("/?x", goodHost) }, page },
        RequestCase { "ScriptOverHttp10", { "GET /feed.js HTTP/1.0\r\nHost: 127.0.0.1:47100\r\n\r\n" }, script },
        RequestCase { "HostLocalhostCapitals", { httpGet ("/obs", "LOCALHOST:47100") }, page },
        RequestCase { "HostWithSpacesAround", { httpGet ("/obs", "  localhost:47100  ") }, page },
        RequestCase { "HostWithoutPort", { httpGet ("/obs", "127.0.0.1") }, forbidden },
        RequestCase { "HostOtherPort", { httpGet ("/obs", "127.0.0.1:47101") }, forbidden },
        RequestCase { "HostIpv6", { httpGet ("/obs", "[::1]:47100") }, forbidden },
        RequestCase { "HostOtherName", { httpGet ("/obs", "attacker.example:47100") }, forbidden },
        RequestCase { "HostMissing", { "GET /obs HTTP/1.1\r\nAccept: */*\r\n\r\n" }, forbidden },
        RequestCase { "HostNameInCapitals", { "GET /obs HTTP/1.1\r\nHOST: 127.0.0.1:47100\r\n\r\n" }, page },
        RequestCase { "HostSpaceBeforeColon", { "GET /obs HTTP/1.1\r\nHost : 127.0.0.1:47100\r\n\r\n" }, forbidden },
        RequestCase { "LastHostWinsBad", { "GET /obs HTTP/1.1\r\nHost: 127.0.0.1:47100\r\nHost: evil:47100\r\n\r\n" }, forbidden },
        RequestCase { "LastHostWinsGood", { "GET /obs HTTP/1.1\r\nHost: evil:47100\r\nHost: 127.0.0.1:47100\r\n\r\n" }, page },
        RequestCase { "PostGoodHost", { "POST /obs HTTP/1.1\r\nHost: 127.0.0.1:47100\r\n\r\n" }, notAllowed },
        RequestCase { "PostBadHost", { "POST /obs HTTP/1.1\r\nHost: evil:47100\r\n\r\n" }, forbidden },
        RequestCase { "HeadIsNotGet", { "HEAD /obs HTTP/1.1\r\nHost: 127.0.0.1:47100\r\n\r\n" }, notAllowed },
        RequestCase { "LowerCaseGet", { "get /obs HTTP/1.1\r\nHost: 127.0.0.1:47100\r\n\r\n" }, notAllowed },
        RequestCase { "PathInCapitals", { httpGet ("/OBS", goodHost) }, notFound },
        RequestCase { "TrailingSlash", { httpGet ("/obs/", goodHost) }, notFound },
        RequestCase { "Favicon", { httpGet ("/favicon.ico", goodHost) }, notFound },
        RequestCase { "ReportOfNoStream", { httpGet ("/obs-report?stream=0123456789abcdef&played=1&underruns=0&skips=0&reserve=60&ppm=0&delay=68&context=running&rate=48000&path=ring&onair=unknown", goodHost) }, response (409, "Conflict", plain, "") },
        RequestCase { "MalformedReport", { httpGet ("/obs-report?stream=0123456789abcdef&played=many", goodHost) }, response (400, "Bad Request", plain, "") },
        RequestCase { "ReportFromAnotherSite", { httpGet ("/obs-report?stream=0123456789abcdef", goodHost, "Sec-Fetch-Site: cross-site\r\n") }, forbidden },
        RequestCase { "StreamOfAnUnknownPage", { httpGet ("/obs-stream?page=studio", goodHost) }, notFound },
        RequestCase { "StreamWithAnotherQuery", { httpGet ("/obs-stream?vu=1", goodHost) }, notFound },
        RequestCase { "StreamWithTwoClaims", { httpGet ("/obs-stream?page=tab&page=onair", goodHost) }, notFound },
        RequestCase { "TwoSpacesMakeAnEmptyTarget", { "GET  /obs HTTP/1.1\r\nHost: 127.0.0.1:47100\r\n\r\n" }, notFound },
        RequestCase { "SplitOverSegments", { "GE", "T /obs HTTP/1.1\r\nHo", "st: 127.0.0.1:47100\r\n", "\r\n" }, page },
        RequestCase { "BareLineFeeds", { "GET /obs HTTP/1.1\nHost: 127.0.0.1:47100\n\r\n\r\n" }, page },
        RequestCase { "TabInHeaders", { "GET /obs HTTP/1.1\r\nHost:\t127.0.0.1:47100\r\n\r\n" }, closedSilently },
        RequestCase { "Utf8InHeaders", { "GET /obs HTTP/1.1\r\nHost: 127.0.0.1:47100\r\nX-Name: caf\xc3\xa9\r\n\r\n" }, closedSilently },
        RequestCase { "EmptyHeaderBlock", { "\r\n\r\n" }, closedSilently },
        RequestCase { "RequestLineWithoutSpace", { "GET\r\nHost: 127.0.0.1:47100\r\n\r\n" }, closedSilently },
        RequestCase { "BodyAfterHeadersIgnored", { httpGet ("/obs", goodHost) + "\x01\x02 trailing body" }, page },
        // Requests sent by a browser on behalf of a page from another site.
        RequestCase { "ForeignOrigin", { httpGet ("/obs-stream", goodHost, "Origin: http://attacker.example\r\n") }, forbidden },
        RequestCase { "OpaqueOrigin", { httpGet ("/obs-stream", goodHost, "Origin: null\r\n") }, forbidden },
        RequestCase { "OriginOtherPort", { httpGet ("/obs", goodHost, "Origin: http://127.0.0.1:47101\r\n") }, forbidden },
        RequestCase { "CrossSiteFetch", { httpGet ("/obs-stream", goodHost, "Sec-Fetch-Site: cross-site\r\n") }, forbidden },
        RequestCase { "SameSiteMedia", { httpGet ("/obs-stream", goodHost, "Sec-Fetch-Site: same-site\r\nSec-Fetch-Dest: audio\r\n") }, forbidden },
        RequestCase { "SameSiteNoCors", { httpGet ("/obs-stream", goodHost, "Sec-Fetch-Site: same-site\r\nSec-Fetch-Mode: no-cors\r\n") }, forbidden },
        RequestCase { "UnknownFetchSite", { httpGet ("/obs", goodHost, "Sec-Fetch-Site: elsewhere\r\n") }, forbidden },
        RequestCase { "OwnFetchThenSameSite", { httpGet ("/obs-stream", goodHost, "Sec-Fetch-Site: same-origin\r\nSec-Fetch-Site: same-site\r\n") }, forbidden },
        RequestCase { "CrossSiteBeforeMethod", { "POST /obs HTTP/1.1\r\nHost: 127.0.0.1:47100\r\nOrigin: http://a.example\r\n\r\n" }, forbidden },
        RequestCase { "OwnOrigin", { httpGet ("/feed.js", goodHost, "Origin: http://127.0.0.1:47100\r\nSec-Fetch-Site: same-origin\r\n") }, script },
        RequestCase { "OwnOriginByName", { httpGet ("/obs", goodHost, "Origin: http://localhost:47100\r\n") }, page },
        RequestCase { "TypedNavigation", { httpGet ("/obs", goodHost, "Sec-Fetch-Site: none\r\nSec-Fetch-Mode: navigate\r\n") }, page },
        RequestCase { "StreamTyped", { httpGet ("/obs-stream?page=onair", goodHost, "Sec-Fetch-Site: none\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-Dest: document\r\nX-Lumo-Page: 2\r\n") }, streamAddressPage },
        RequestCase { "StreamNavigatedFromItsOwnPage", { httpGet ("/obs-stream", goodHost, "Sec-Fetch-Site: same-origin\r\nSec-Fetch-Mode: navigate\r\n") }, streamAddressPage },
        RequestCase { "StreamAsADocumentInAnyCase", { httpGet ("/obs-stream?page=obs", goodHost, "SEC-FETCH-DEST:  Document \r\n") }, streamAddressPage },
        RequestCase { "StreamNavigatedFromAnotherSite", { httpGet ("/obs-stream", goodHost, "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\n") }, forbidden },
        // The isolated page's own loads of its script, as Chromium sends them: as a script, as
        // the worker that reads the stream, as the worklet. Another page's are refused.
        RequestCase { "PageScript", { httpGet ("/feed.js", goodHost, "Sec-Fetch-Site: same-origin\r\nSec-Fetch-Mode: no-cors\r\nSec-Fetch-Dest: script\r\n") }, script },
        RequestCase { "WorkerScript", { httpGet ("/feed.js", goodHost, "Sec-Fetch-Site: same-origin\r\nSec-Fetch-Mode: same-origin\r\nSec-Fetch-Dest: worker\r\n") }, script },
        RequestCase { "WorkletScript", { httpGet ("/feed.js", goodHost, "Origin: http://127.0.0.1:47100\r\nSec-Fetch-Site: same-origin\r\nSec-Fetch-Mode: cors\r\nSec-Fetch-Dest: audioworklet\r\n") }, script },
        RequestCase { "ScriptOfAnotherLocalPage", { httpGet ("/feed.js", goodHost, "Sec-Fetch-Site: same-site\r\nSec-Fetch-Mode: no-cors\r\nSec-Fetch-Dest: script\r\n") }, forbidden },
        RequestCase { "WorkletOfAnotherSite", { httpGet ("/feed.js", goodHost, "Origin: http://attacker.example\r\nSec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: cors\r\nSec-Fetch-Dest: audioworklet\r\n") }, forbidden },
        RequestCase { "WorkerOfAnotherSite", { httpGet ("/feed.js", goodHost, "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: same-origin\r\nSec-Fetch-Dest: worker\r\n") }, forbidden }),
        [] (const auto& testInfo)
        { return std::string (testInfo.param.name); });
    // clang-format on

    TEST_F (RequestTable, SilentClientIsClosedAfterTheTimeLimitWithoutAResponse)
    {
        TestSocket client (port);
        const auto start = juce::Time::getMillisecondCounter();
        const auto received = client.receiveUntilClosed (6000);
        const auto elapsed = juce::Time::getMillisecondCounter() - start;

        EXPECT_TRUE (client.isClosedByPeer());
        EXPECT_EQ (received, "");
        EXPECT_GE (elapsed, 1400u) << "not before the time limit";
    }

    TEST_F (RequestTable, HeadersWithoutABlankLineAreClosedAt16KiB)
    {
        // A silent connection made first is closed by the time limit: the flood, sent after it,
        // must be closed by the size limit, so before it.
        TestSocket silent (port);
        TestSocket client (port);
        std::string flood = "GET /obs HTTP/1.1\r\nHost: 127.0.0.1:47100\r\n";
        while (flood.size() < 20000)
            flood += "X-Filler: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n";

        client.send (flood);
        EXPECT_EQ (client.receiveUntilClosed (5000), "");
        EXPECT_TRUE (client.isClosedByPeer());
        EXPECT_EQ (silent.receiveSome (0), "");
        EXPECT_FALSE (silent.isClosedByPeer()) << "closed by the size limit, not the time limit";
    }

    TEST_F (RequestTable, SilentAndTricklingConnectionsDoNotHoldUpAnother)
    {
        std::vector<std::unique_ptr<TestSocket>> idle;
        for (int i = 0; i < 6; ++i)
            idle.push_back (std::make_unique<TestSocket> (port));
        TestSocket trickling (port);
        trickling.send ("G");

        TestSocket client (port);
        client.send (httpGet ("/obs", goodHost));
        EXPECT_EQ (client.receiveUntilClosed (5000), page);

        for (const auto& connection : idle)
        {
            EXPECT_EQ (connection->receiveSome (0), "");
            EXPECT_FALSE (connection->isClosedByPeer()) << "answered while the others still wait";
        }
    }

    TEST_F (RequestTable, ANinthPendingConnectionPushesOutTheOldest)
    {
        TestSocket oldest (port);
        std::vector<std::unique_ptr<TestSocket>> others;
        for (int i = 0; i < 8; ++i)
            others.push_back (std::make_unique<TestSocket> (port));

        // Served, so accepted after every connection before it.
        others.back()->send (httpGet ("/obs", goodHost));
        EXPECT_EQ (others.back()->receiveUntilClosed (5000), page);

        oldest.send (httpGet ("/obs", goodHost));
        EXPECT_EQ (oldest.receiveUntilClosed (5000), "") << "closed unanswered";
        EXPECT_TRUE (oldest.isClosedByPeer());
        others.front()->send (httpGet ("/obs", goodHost));
        EXPECT_EQ (others.front()->receiveUntilClosed (5000), page) << "the second oldest still waits for its request";
    }

    TEST_F (RequestTable, HeaderBlockEndingInTheReadThatCrossesTheLimitIsServed)
    {
        TestSocket client (port);
        std::string request = "GET /obs HTTP/1.1\r\nHost: 127.0.0.1:47100\r\nX-Filler: ";
        request += std::string (16383 - request.size(), 'a');
        client.send (request);
        juce::Thread::sleep (200); // lets the server buffer exactly 16383 bytes first
        client.send ("\r\n\r\n");
        EXPECT_EQ (client.receiveUntilClosed (5000), page);
    }
}
