#pragma once

#include "../dsp/MixEngine.h"
#include "../server/LocalAudioSource.h"

namespace lumo::plugin
{
    /** The server's way into the engine's ring: the server knows only LocalAudioSource, the engine
        knows no server. The server thread calls it; the engine's ring locks make that safe. */
    class RingReader : public server::LocalAudioSource
    {
    public:
        explicit RingReader (dsp::MixEngine& mixEngine) noexcept : engine (mixEngine) {}

        int readFrames (float* destination, int maximumFrames, int& generation, double& sampleRate) override
        {
            return engine.readFrames (destination, maximumFrames, generation, sampleRate);
        }

    private:
        dsp::MixEngine& engine;
    };

} // namespace lumo::plugin
