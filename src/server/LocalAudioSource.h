#pragma once

namespace lumo::server
{
    /** Where the local server pulls the mix from. */
    class LocalAudioSource
    {
    public:
        virtual ~LocalAudioSource() = default;

        /** Takes up to maximumFrames interleaved stereo frames (left, right) into destination, or
            discards them when destination is null. Always reports the ring's generation and sample
            rate, also when nothing was read. Returns the number of frames taken. */
        virtual int readFrames (float* destination, int maximumFrames, int& generation, double& sampleRate) = 0;
    };

} // namespace lumo::server
