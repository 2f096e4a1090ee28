#pragma once

#include "../../server/ServerHost.h"

namespace lumo::editor::shared
{
    /** What the window says of the output to OBS, wherever it says it: the OBS panel on the main
        view, the on-air strip over the other pages. */
    enum class ObsState
    {
        waiting,
        receiving, ///< a page holds the stream and has not reported yet
        plays,
        playsOffAir, ///< in a scene OBS does not have on air
        playsInBrowser, ///< outside OBS, a browser tab
        playsNothing,
        frozen,
        unavailable
    };

    inline ObsState obsStateOf (const server::ServerHost& server)
    {
        if (server.getProblem().isProblem())
            return ObsState::unavailable;

        if (! server.isConnected())
            return ObsState::waiting;

        switch (server.getPagePlayback().state)
        {
            case server::PagePlayback::State::plays: return ObsState::plays;
            case server::PagePlayback::State::playsOffAir: return ObsState::playsOffAir;
            case server::PagePlayback::State::playsInBrowser: return ObsState::playsInBrowser;
            case server::PagePlayback::State::blocked:
            case server::PagePlayback::State::playsNothing: return ObsState::playsNothing;
            case server::PagePlayback::State::frozen: return ObsState::frozen;
            case server::PagePlayback::State::starting:
            case server::PagePlayback::State::none: break;
        }
        return ObsState::receiving;
    }

    /** Whether the page plays, though not where OBS hears it: a warning. */
    inline bool isMisplaced (ObsState state) noexcept
    {
        return state == ObsState::playsOffAir || state == ObsState::playsInBrowser;
    }

    /** Whether the state is a fault to show in the danger colour. */
    inline bool isFault (ObsState state) noexcept
    {
        return state == ObsState::unavailable || state == ObsState::playsNothing || state == ObsState::frozen;
    }

} // namespace lumo::editor::shared
