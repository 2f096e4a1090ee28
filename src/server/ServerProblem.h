#pragma once

#include <juce_core/juce_core.h>

namespace lumo::server
{
    /** Why the last start found no port to listen on, with the port concerned. The server says
        what happened; the window says it in the user's language (editor/shared/Texts), and tools
        read it by name from lumo_describe_servers. */
    struct ServerProblem
    {
        enum class Kind
        {
            none, ///< a server listens, or none was tried
            portBusy, ///< the chosen port is held by another program or instance
            portReserved, ///< the system keeps the chosen port from programs (Windows' excluded ranges)
            noFreeAutomaticPort ///< every port of the automatic range is taken
        };

        Kind kind = Kind::none;
        int port = 0; ///< the chosen port, for portBusy and portReserved; 0 otherwise

        bool isProblem() const noexcept { return kind != Kind::none; }

        bool operator== (const ServerProblem& other) const noexcept { return kind == other.kind && port == other.port; }
        bool operator!= (const ServerProblem& other) const noexcept { return ! (*this == other); }

        /** The name tools read: "portBusy", "portReserved", "noFreeAutomaticPort"; empty for none.
            Names are kept from one version to the next. */
        static const char* nameOf (Kind kind) noexcept
        {
            switch (kind)
            {
                case Kind::portBusy: return "portBusy";
                case Kind::portReserved: return "portReserved";
                case Kind::noFreeAutomaticPort: return "noFreeAutomaticPort";
                case Kind::none: break;
            }
            return "";
        }

        /** The kind of a name nameOf gave; none for any other text. */
        static Kind kindNamed (const juce::String& name) noexcept
        {
            for (const auto kind : { Kind::portBusy, Kind::portReserved, Kind::noFreeAutomaticPort })
                if (name == nameOf (kind))
                    return kind;
            return Kind::none;
        }
    };

} // namespace lumo::server
