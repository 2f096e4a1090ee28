// Bytes from a client on 127.0.0.1, through what the server runs on every connection: the
// request buffer with its limits, the parser and the choice of answer.
#include "FuzzTarget.h"
#include "RepeatingMutator.h"
#include "server/HttpRequest.h"
#include "server/HttpRequestBuffer.h"
#include "server/PageReport.h"

#include <cstdint>

using namespace lumo::server;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    HttpRequestBuffer buffer;
    size_t offset = 0;

    // The first byte decides how the bytes arrive: in reads of 1 to 2048 bytes.
    const size_t readSize = size > 0 ? 1 + (size_t) data[0] * 8 : 1;

    while (offset < size && buffer.wantsMoreBytes())
    {
        const auto count = std::min ({ readSize, (size_t) HttpRequestBuffer::readSize, size - offset });
        buffer.append (reinterpret_cast<const char*> (data + offset), (int) count);
        offset += count;
    }

    if (! buffer.isComplete())
        return 0;

    // The route, and what the server then reads of the target: a report, a stream's claim (and,
    // inside chooseRoute, whether a navigation asks for it).
    if (const auto request = HttpRequest::parse (buffer.headerBlock()))
    {
        if (chooseRoute (*request, 47100) == HttpRoute::report)
            (void) PageReport::parse (request->target.fromFirstOccurrenceOf ("?", false, false));
        else
            (void) request->streamClaim();
    }

    return 0;
}

// Runs of header lines and of bytes in the target drive the buffer to its limit and the parser
// through every line it holds.
extern "C" size_t LLVMFuzzerCustomMutator (std::uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    static const lumo::fuzz::Grammar grammar {
        { "Host: 127.0.0.1:47100\r\n", "Origin: http://127.0.0.1:47100\r\n", "Sec-Fetch-Site: same-origin\r\n",
          "Sec-Fetch-Mode: navigate\r\n", "Sec-Fetch-Dest: document\r\n", "X-Lumo-Page: 2\r\n",
          "X: y\r\n", "\r\n", "\n", " ", "/", "?", "&vu=1", "%2e", "a" },
        {},
        '\n'
    };
    return lumo::fuzz::mutateWithRuns (data, size, maxSize, seed, grammar);
}
