#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace lumo::dsp
{
    /** A single-producer, single-consumer ring of stereo float frames between the audio thread
        and a reader (the server thread, the loudness meter's). Capacity is fixed at construction;
        a full ring keeps its older, unread frames and drops what does not fit. One writer and one
        reader need no lock; an owner that rebuilds the ring, or has several readers, serialises
        them with its own. */
    class OutputRing
    {
    public:
        explicit OutputRing (int capacityInFrames);

        /** Writes as many of the numFrames frames as fit; returns how many were written. */
        int write (const float* left, const float* right, int numFrames) noexcept;

        /** Where the next frames go when the writer fills the ring in place: up to two stretches
            of the planar storage (the second after the wrap), room permitting. Nothing is visible
            to the reader until finishWriting. */
        struct WriteRegion
        {
            float* left[2] {};
            float* right[2] {};
            int count[2] {};
        };

        WriteRegion prepareWriting (int numFrames) noexcept;

        /** Publishes the first numFrames frames of the region prepareWriting gave. */
        void finishWriting (int numFrames) noexcept;

        /** Takes up to maximumFrames frames, interleaved into destination (or discarded when it
            is null); returns how many were taken. */
        int read (float* destination, int maximumFrames) noexcept;

        int getCapacity() const noexcept;
        int getNumReady() const noexcept;

    private:
        juce::AbstractFifo fifo;
        juce::AudioBuffer<float> frames;

        JUCE_DECLARE_NON_COPYABLE (OutputRing)
    };

} // namespace lumo::dsp
