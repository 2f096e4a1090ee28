#pragma once

#include "CachedDbGain.h"
#include "LoudnessMeter.h"
#include "MixReadout.h"
#include "OutputRing.h"
#include "ParameterTable.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

struct MixEngineTestAccess;

namespace lumo::dsp
{
    /** The six parameters' values for one block, as the audio thread reads them. */
    struct MixLevels
    {
        float programmeDb = params::programme.defaultDb;
        float micDb = params::mic.defaultDb;
        float tbdimDb = params::tbdim.defaultDb;
        bool talkbackPressed = false;
        float masterDb = params::master.defaultDb;
        bool muted = false;
    };

    /** One block of input: the programme's left and right (the same pointer twice for mono) and up
        to two microphone channels. */
    struct MixInput
    {
        const float* programmeLeft = nullptr;
        const float* programmeRight = nullptr;
        const float* mic[2] {};
        int micChannels = 0;
        int numSamples = 0;
    };

    /** The separate stereo mix that goes to OBS: master × (mic gain × mic + programme gain × dim ×
        programme), with 20 ms ramps, the talkback timing (a short press latches, a long one is
        push-to-talk), the meters' peaks and clip flags, and the output ring the server reads.

        Threads and their contract:
        - the audio thread calls process(); it never waits and never allocates;
        - the message thread (usually) calls prepare(), which rebuilds the ring for a new rate;
        - the server thread calls readFrames() (through the reader the plug-in gives the server);
        - the editor takes the peaks by exchange, the audio thread raises them by compare-and-exchange;
        - the audio thread pushes the mix into the loudness meter it was given (see LoudnessMeter);
        - the window sets talkPressLost before it writes the talkback parameter (false before its
          press, true before the release of a press it lost); the audio thread takes it (reads and
          clears it) at a release edge only. A press edge never clears it: a host may hand the
          window's press and release to the processor a block or more after they were made.
        The ring is a single-reader, single-writer FIFO. ringLock guards it between the audio
        thread's write and a rebuild; the audio thread only tries it and drops the chunk when it is
        busy. ringReadLock guards it between the reader and a rebuild, so a read never makes the
        audio thread drop a chunk. */
    class MixEngine : public MixReadout
    {
    public:
        /** loudness, when given, measures every block mixed with `measured` set; it outlives the
            engine. */
        explicit MixEngine (LoudnessMeter* loudness = nullptr);

        /** A ring of four seconds at this rate (a new generation; the same ring at the same rate),
            the mix buffer, the ramps reset to the levels' gains. */
        void prepare (double sampleRate, int maximumBlock, const MixLevels& levels);

        /** Mixes one block; the frames go to the ring only when ringOpen (a server reads it and the
            host plays in real time) and the ring's lock is free, and to the loudness meter when
            measured (the host plays in real time: an offline render never reaches OBS). */
        void process (const MixInput& input, const MixLevels& levels, bool ringOpen, bool measured = false) noexcept;

        /** Takes up to maximumFrames interleaved stereo frames (left, right) into destination, or
            discards them when destination is null. Always reports the ring's generation and sample
            rate, also when nothing was read. Returns the number of frames taken. */
        int readFrames (float* destination, int maximumFrames, int& generation, double& sampleRate);

        bool isTalkActive() const noexcept override;
        double getStreamSampleRate() const noexcept override;

        float takeOutputPeak (int channel) noexcept override;
        float takeMicPeak() noexcept override;
        void setTalkbackPressLost (bool lost) noexcept override;
        bool isClipped (int channel) const noexcept override;
        void resetClip() noexcept override;

    private:
        friend struct ::MixEngineTestAccess;

        /** Peaks and clip flags of one block, gathered before they are published once. */
        struct BlockMeters
        {
            float left = 0.0f, right = 0.0f, mic = 0.0f;
            bool clipLeft = false, clipRight = false;
        };

        void rebuildOutputRing (double sampleRate);
        void resetGainRamps (double sampleRate, const MixLevels& levels);
        void advanceTalkback (bool pressed, int numSamples) noexcept;
        void updateGainTargets (const MixLevels& levels) noexcept;
        bool rampsSettled() const noexcept;
        std::unique_lock<std::mutex> tryLockRingForWriting (bool ringOpen) noexcept;
        void writeChunkToRing (int numFrames, bool ringOpen) noexcept;
        void mixRampingChunk (const float* inputLeft, const float* inputRight, const float* const* mic,
            int micChannels, float micMeterLevel, int numFrames, BlockMeters& meters) noexcept;
        void mixSettledChunk (const float* inputLeft, const float* inputRight, const float* const* mic,
            int micChannels, float micMeterLevel, int numFrames, bool ringOpen, bool measured, BlockMeters& meters) noexcept;
        void publishMeters (const BlockMeters& meters) noexcept;

        LoudnessMeter* const loudness;

        juce::AudioBuffer<float> mixBuffer;
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> programmeGain, dimGain, micGain, masterGain;
        CachedDbGain programmeDbGain { params::programme.floorDb }, micDbGain { params::mic.floorDb },
            tbdimDbGain { params::tbdim.floorDb }, masterDbGain { params::master.floorDb };

        std::atomic<bool> talkActive { false };
        bool talkButtonWasDown = false;
        bool talkLatchPending = false;
        std::atomic<bool> talkPressLost { false };
        juce::int64 talkHeldSamples = 0;

        std::unique_ptr<OutputRing> outputRing;
        std::mutex ringLock;
        std::mutex ringReadLock;
        int ringGeneration = 0;
        std::atomic<double> streamSampleRate { 48000.0 };

        std::array<std::atomic<float>, 2> outputPeak {};
        std::atomic<float> micPeak { 0.0f };
        std::array<std::atomic<bool>, 2> outputClip {};

        JUCE_DECLARE_NON_COPYABLE (MixEngine)
    };

} // namespace lumo::dsp
