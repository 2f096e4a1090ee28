#include "ServerLog.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lumo::server
{
    namespace
    {
        // Exactly "1": "true", "01" or an empty value leave the log off.
        bool isServerLogValue (const char* value) noexcept
        {
            return value != nullptr && std::strcmp (value, "1") == 0;
        }
    }

    void serverLog (const char* message, int milliseconds)
    {
        static const bool enabled = isServerLogValue (std::getenv ("LUMO_DEBUG"));

        if (! enabled)
            return;

        char suffix[32] = "";
        if (milliseconds >= 0)
            std::snprintf (suffix, sizeof (suffix), " %d ms", milliseconds);

        std::fprintf (stderr, "[serveur %u ms] %s%s\n", (unsigned) juce::Time::getMillisecondCounter(), message, suffix);
    }

} // namespace lumo::server
