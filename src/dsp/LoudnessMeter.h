#pragma once

#include "LoudnessHistory.h"
#include "OutputRing.h"
#include "../common/Export.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace lumo::dsp
{
    /** The loudness of the mix that goes to OBS, measured as EBU R 128 and ITU-R BS.1770-4 say
        (both channels weighted 1, K-weighting, the absolute and relative gates): momentary (400 ms) and short-term (3 s) loudness, and since the last reset the integrated
        loudness, the loudness range, the highest true peak and the highest momentary and
        short-term loudness. The live figures are read every 100 ms; the highest momentary loudness
        every 10 ms, as a burst's highest value depends on where the 400 ms window falls.

        The K-weighting (KWeighting) passes 1 kHz at every rate as the standard's 48 kHz filters
        do, so a tone reads the same loudness whatever the rate. The integrated loudness (gating
        blocks every 100 ms) and the range (short-term values every
        100 ms, EBU Tech 3342's gates and percentiles) are kept in LoudnessHistogram's 0.01 LU
        bins: within 0.01 LU, and the same memory (two histograms, about 188 KiB) for a show of
        eight hours as for one of a minute. The true peak is libebur128's: it oversamples four
        times below 96 kHz, twice from 96 kHz and not at all from 192 kHz (where it is the sample
        peak), so the peak is sought on a grid of 176.4 kHz or finer at every rate (192 kHz at 48,
        96 and 192 kHz), as BS.1770-4's four times at 48 kHz asks.

        The figures since the reset count only while the stream plays to OBS (setCounting):
        the DAW playing with OBS away is not on air.

        Threads and their contract:
        - the audio thread calls push() alone: it copies the frames into a ring of its own (fixed
          at construction, never rebuilt, one writer and one reader, so no lock) and never waits;
          frames that do not fit are dropped and counted;
        - the meter's own thread takes the ring's frames every 20 ms and measures them, holding
          this meter's measuring lock; it then publishes every figure as an atomic. Meters measure
          side by side: the lock all of them share is held only while libebur128 makes a state;
        - prepare() (the message thread, while the host does not process) and catchUp() (tools,
          tests) take the measuring lock too; the audio thread never does;
        - read(), requestReset() and setCounting() may come from any thread: atomics, which the
          meter's thread takes at its next pass; so is the history of the last hour, which the
          meter's thread adds to every second of audio. */
    class LoudnessMeter : private juce::Thread
    {
    public:
        /** In LUFS (loudness), LU (range) and dBTP (true peak); minus infinity where nothing was
            measured yet (silence below the absolute gate, or no audio since the reset). */
        static constexpr float nothing = -std::numeric_limits<float>::infinity();

        struct Figures
        {
            float momentary = nothing;
            float shortTerm = nothing;
            float integrated = nothing;
            float range = 0.0f;
            float truePeak = nothing;
            float momentaryMax = nothing;
            float shortTermMax = nothing;
            bool counting = false;
            juce::int64 droppedFrames = 0; ///< pushed while the ring was full, never measured
            juce::int64 resetUnixMs = 0; ///< when the figures since the reset started (the meter's making, or the last reset)
        };

        LoudnessMeter();
        ~LoudnessMeter() override;

        /** Measures at this rate from now on (frames still waiting are left out). The figures
            since the reset carry on across a new rate. */
        void prepare (double sampleRate);

        /** The audio thread: the mix's left and right channels. */
        void push (const float* left, const float* right, int numFrames) noexcept;

        /** The loudness this instance's mix aims at, in LUFS: one of `targets`, 0 for none. It
            belongs to the project (the plug-in's state), as the mix does; any thread. */
        static constexpr int targets[] { -14, -16, -18, -23, -24, 0 }; // -24: ATSC A/85
        static int asTarget (int lufs) noexcept;
        void setTarget (int lufs) noexcept;
        int getTarget() const noexcept;

        void setCounting (bool counting) noexcept;
        void requestReset() noexcept;
        Figures read() const noexcept;

        /** The last hour, a second at a time (any thread reads it, see LoudnessHistory). */
        const LoudnessHistory& getHistory() const noexcept { return history; }

        /** Measures now, on the calling thread, every frame pushed so far. */
        void catchUp();

        /** Every meter of this process counts whatever the stream does (a tool measuring a file). */
        static void countAlways (bool always) noexcept;

        /** A JSON array, one object per meter alive in this process in creation order, each caught
            up first: "momentary", "shortTerm", "integrated", "range", "truePeak", "momentaryMax",
            "shortTermMax" (null where nothing was measured), "counting" and "droppedFrames". */
        static juce::String describeAll();

    private:
        struct Measurement;

        void run() override;
        void measureWaiting();
        void measureStep (int frames);
        void measureBlock();
        void addSecondToHistory();
        void addSilentSeconds();
        void publish();

        static constexpr int ringFrames = 1 << 17;
        OutputRing ring { ringFrames };

        // Guarded by measuring: the meter's thread, prepare and catchUp take it.
        std::mutex measuring;
        std::unique_ptr<Measurement> measurement;

        std::atomic<int> resetsAsked { 0 };
        std::atomic<bool> counting { false };
        std::atomic<int> target { 0 };

        std::atomic<float> momentary { nothing }, shortTerm { nothing }, integrated { nothing }, range { 0.0f },
            truePeak { nothing }, momentaryMax { nothing }, shortTermMax { nothing };
        std::atomic<bool> countedLast { false };
        std::atomic<juce::int64> droppedFrames { 0 };
        std::atomic<juce::int64> resetUnixMs { juce::Time::currentTimeMillis() };
        LoudnessHistory history; // written by the meter's thread alone

        JUCE_DECLARE_NON_COPYABLE (LoudnessMeter)
    };

} // namespace lumo::dsp

/** Copies LoudnessMeter::describeAll() as UTF-8 with a terminating zero into buffer when it fits;
    returns the bytes needed, zero included. */
LUMO_EXPORT int lumo_describe_loudness (char* buffer, int capacity);

/** Non-zero: every meter counts whatever the stream does, as LoudnessMeter::countAlways. */
LUMO_EXPORT void lumo_count_loudness_always (int always);
