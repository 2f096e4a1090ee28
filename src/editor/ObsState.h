#pragma once

#include "../server/ServerHost.h"

namespace lumo::editor
{
    /** What the window says of the output to OBS, wherever it says it: the OBS panel on the main
        view, the on-air strip over the other pages. */
    enum class ObsState
    {
        waiting,
        receiving,
        unavailable
    };

    inline ObsState obsStateOf (const server::ServerHost& server)
    {
        if (server.getProblem().isProblem())
            return ObsState::unavailable;

        return server.isConnected() ? ObsState::receiving : ObsState::waiting;
    }

} // namespace lumo::editor
