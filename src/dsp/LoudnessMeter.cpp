#include "LoudnessMeter.h"

#include "LoudnessHistogram.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>

namespace lumo::dsp
{
    namespace
    {
        constexpr int passIntervalMs = 20;
        constexpr unsigned channels = 2;

        // The momentary loudness is read every 10 ms of audio: a burst's highest value depends on
        // where the 400 ms window falls, and at 100 ms steps it could be read 0.1 LU short. The
        // short-term loudness, over 3 s, is read every 100 ms, as EBU Tech 3341 asks.
        constexpr int stepsPerSecond = 100;
        constexpr int shortTermEverySteps = 10;

        // The integrated loudness and the range are LUMO's own (LoudnessHistogram), from the
        // library's momentary and short-term readings every 100 ms since the reset: its histogram
        // mode rounds to 0.1 LU, its other mode keeps every block (memory without bound) and it
        // samples the short-term loudness for the range only once a second.
        constexpr int liveMode = EBUR128_MODE_S;
        constexpr int sinceResetMode = EBUR128_MODE_S | EBUR128_MODE_TRUE_PEAK;

        // The first gating block needs 400 ms, the first short-term value 3 s (of 100 ms blocks).
        constexpr juce::int64 blocksInGatingBlock = 4;
        constexpr juce::int64 blocksInShortTerm = 30;
        constexpr double integratedGate = -10.0, rangeGate = -20.0, rangeLow = 0.10, rangeHigh = 0.95;

        std::atomic<bool> countingAlways { false };

        // The live figures of a meter whose host has stopped processing (bypassed, suspended)
        // would stand still on their last value: after this long without audio they show none.
        constexpr juce::uint32 staleAfterMs = 400;

        /** ebur128_init() writes tables shared by every state (the gates' constants, the histogram's
            bounds) each time it makes one. Only the library's gated figures and its histogram read
            them, and LUMO asks for neither (see the modes above): making a state is the one call
            that holds this, and meters measure side by side. */
        std::mutex& libraryLock()
        {
            static std::mutex lock;
            return lock;
        }

        std::mutex& registryLock()
        {
            static std::mutex lock;
            return lock;
        }

        std::vector<LoudnessMeter*>& liveMeters()
        {
            static std::vector<LoudnessMeter*> meters;
            return meters;
        }

        struct StateDeleter
        {
            void operator() (ebur128_state* state) const noexcept { ebur128_destroy (&state); }
        };

        using State = std::unique_ptr<ebur128_state, StateDeleter>;

        State makeState (double sampleRate, int mode)
        {
            const std::lock_guard<std::mutex> library (libraryLock());
            return State (ebur128_init (channels, (unsigned long) std::lround (sampleRate), mode));
        }

        /** As libebur128 counts 100 ms, so LUMO's blocks end where the library's do. */
        int framesIn100ms (double sampleRate) noexcept
        {
            return (int) ((std::lround (sampleRate) + 5) / 10);
        }

        /** A sample that is not a number (a host's, or a plug-in's before LUMO's) would stay in the
            K-weighting filters for good: it is measured as silence. */
        void replaceNonFinite (float* samples, size_t count) noexcept
        {
            for (size_t i = 0; i < count; ++i)
                if (! std::isfinite (samples[i]))
                    samples[i] = 0.0f;
        }

        constexpr auto nothing = LoudnessMeter::nothing;

        float loudnessOf (ebur128_state* state, int (*measure) (ebur128_state*, double*)) noexcept
        {
            double value = -HUGE_VAL;
            if (state == nullptr || measure (state, &value) != EBUR128_SUCCESS || ! std::isfinite (value))
                return nothing;
            return (float) value;
        }

        /** The mean square the library measured over the window, given as a loudness. */
        double energyOf (ebur128_state* state, int (*measure) (ebur128_state*, double*)) noexcept
        {
            double value = -HUGE_VAL;
            if (measure (state, &value) != EBUR128_SUCCESS || ! std::isfinite (value))
                return 0.0;
            return LoudnessHistogram::energyOf (value);
        }

        void raise (float& highest, ebur128_state* state, int (*measure) (ebur128_state*, double*)) noexcept
        {
            highest = juce::jmax (highest, loudnessOf (state, measure));
        }

        juce::var figureOrNull (float value)
        {
            return std::isfinite (value) ? juce::var ((double) value) : juce::var();
        }
    }

    /** What the meter's thread works on: libebur128's states, one for the figures that are always
        live and one for those since the reset, where the 10 ms steps stand, and since the reset
        the gating blocks and short-term values on a 100 ms grid of what counted (the states
        allocate at their making; the histograms never after construction). */
    struct LoudnessMeter::Measurement
    {
        double sampleRate = 48000.0;
        State live = makeState (sampleRate, liveMode);
        State sinceReset = makeState (sampleRate, sinceResetMode);
        std::vector<float> frames = std::vector<float> (channels * 4096);
        int stepFrames = 480;
        int framesIntoStep = 0;
        int stepsSinceShortTerm = 0;
        int resetsDone = 0;

        LoudnessHistogram gatingBlocks, shortTermValues;
        int blockFrames = framesIn100ms (sampleRate);
        int countedIntoBlock = 0;
        juce::int64 countedBlocks = 0; // since the since-reset state started, or changed rate
        bool histogramsChanged = false;

        juce::uint32 lastAudioAt = 0;
        float momentaryMax = nothing;
        float shortTermMax = nothing;
        bool counting = false;
    };

    LoudnessMeter::LoudnessMeter()
        : juce::Thread ("LUMO loudness"),
          measurement (std::make_unique<Measurement>())
    {
        {
            const std::lock_guard<std::mutex> lock (registryLock());
            liveMeters().push_back (this);
        }
        // Not the background priority: a thread the system runs only when nothing else wants the
        // processor (OBS encoding, a busy DAW) would let the ring overflow and lose audio from the
        // figures. Its work is small (see the benchmark).
        startThread (juce::Thread::Priority::low);
    }

    LoudnessMeter::~LoudnessMeter()
    {
        {
            const std::lock_guard<std::mutex> lock (registryLock());
            auto& meters = liveMeters();
            meters.erase (std::remove (meters.begin(), meters.end(), this), meters.end());
        }
        signalThreadShouldExit();
        notify();
        stopThread (-1);
    }

    void LoudnessMeter::prepare (double sampleRate)
    {
        const std::lock_guard<std::mutex> lock (measuring);
        auto& m = *measurement;

        if (juce::exactlyEqual (sampleRate, m.sampleRate) && m.live != nullptr)
            return;

        // What was pushed at another rate would be measured at this one.
        ring.read (nullptr, ring.getNumReady());

        m.sampleRate = sampleRate;
        m.live = makeState (sampleRate, liveMode);
        if (m.sinceReset == nullptr)
            m.sinceReset = makeState (sampleRate, sinceResetMode);
        else
            ebur128_change_parameters (m.sinceReset.get(), channels, (unsigned long) std::lround (sampleRate));
        m.stepFrames = juce::jmax (1, (int) std::lround (sampleRate / stepsPerSecond));
        m.framesIntoStep = 0;
        m.stepsSinceShortTerm = 0;

        // The library starts its windows again at the new rate; the histograms carry on.
        m.blockFrames = framesIn100ms (sampleRate);
        m.countedIntoBlock = 0;
        m.countedBlocks = 0;
    }

    void LoudnessMeter::push (const float* left, const float* right, int numFrames) noexcept
    {
        if (const auto written = ring.write (left, right, numFrames); written < numFrames)
            droppedFrames.fetch_add (numFrames - written, std::memory_order_relaxed);
    }

    int LoudnessMeter::asTarget (int lufs) noexcept
    {
        return std::find (std::begin (targets), std::end (targets), lufs) != std::end (targets) ? lufs : 0;
    }

    void LoudnessMeter::setTarget (int lufs) noexcept { target = asTarget (lufs); }
    int LoudnessMeter::getTarget() const noexcept { return target; }

    void LoudnessMeter::setCounting (bool shouldCount) noexcept { counting = shouldCount; }
    void LoudnessMeter::requestReset() noexcept { ++resetsAsked; }
    void LoudnessMeter::countAlways (bool always) noexcept { countingAlways = always; }

    LoudnessMeter::Figures LoudnessMeter::read() const noexcept
    {
        return { momentary.load(), shortTerm.load(), integrated.load(), range.load(), truePeak.load(),
            momentaryMax.load(), shortTermMax.load(), countedLast.load(), droppedFrames.load() };
    }

    void LoudnessMeter::run()
    {
        while (! threadShouldExit())
        {
            measureWaiting();
            wait (passIntervalMs);
        }
    }

    void LoudnessMeter::catchUp() { measureWaiting(); }

    void LoudnessMeter::measureWaiting()
    {
        const std::lock_guard<std::mutex> lock (measuring);
        auto& m = *measurement;
        auto changed = false;

        if (const auto asked = resetsAsked.load(); asked != m.resetsDone)
        {
            m.resetsDone = asked;
            m.sinceReset = makeState (m.sampleRate, sinceResetMode);
            m.momentaryMax = nothing;
            m.shortTermMax = nothing;
            m.gatingBlocks.clear();
            m.shortTermValues.clear();
            m.countedIntoBlock = 0;
            m.countedBlocks = 0;
            m.histogramsChanged = true;
            changed = true;
        }

        const auto nowCounting = counting.load() || countingAlways.load();
        changed = changed || nowCounting != m.counting;
        m.counting = nowCounting;

        // In pieces that end where a 10 ms step does, and while counting where a 100 ms block of
        // what counted does, so each step's and each block's figures are read there.
        const auto capacity = (int) m.frames.size() / (int) channels;
        while (ring.getNumReady() > 0)
        {
            auto wanted = juce::jmin (capacity, m.stepFrames - m.framesIntoStep);
            if (m.counting)
                wanted = juce::jmin (wanted, m.blockFrames - m.countedIntoBlock);
            const auto frames = ring.read (m.frames.data(), wanted);
            if (frames == 0)
                break;
            replaceNonFinite (m.frames.data(), (size_t) frames * channels);
            measureStep (frames);
            m.lastAudioAt = juce::Time::getMillisecondCounter();
            changed = true;
        }

        if (juce::Time::getMillisecondCounter() - m.lastAudioAt > staleAfterMs && std::isfinite (shortTerm.load()))
        {
            momentary = nothing;
            shortTerm = nothing;
        }

        if (changed)
            publish();
    }

    void LoudnessMeter::measureStep (int frames)
    {
        auto& m = *measurement;
        if (m.live == nullptr || m.sinceReset == nullptr)
            return;

        ebur128_add_frames_float (m.live.get(), m.frames.data(), (size_t) frames);
        if (m.counting)
        {
            ebur128_add_frames_float (m.sinceReset.get(), m.frames.data(), (size_t) frames);
            if ((m.countedIntoBlock += frames) >= m.blockFrames)
            {
                m.countedIntoBlock = 0;
                ++m.countedBlocks;
                measureBlock();
            }
        }

        m.framesIntoStep += frames;
        if (m.framesIntoStep < m.stepFrames)
            return;
        m.framesIntoStep = 0;

        // The highest readings since the reset come from what counted since: the live state also
        // holds the seconds before the reset, or before the stream played.
        if (m.counting)
            raise (m.momentaryMax, m.sinceReset.get(), ebur128_loudness_momentary);

        if (++m.stepsSinceShortTerm < shortTermEverySteps)
            return;
        m.stepsSinceShortTerm = 0;

        momentary = loudnessOf (m.live.get(), ebur128_loudness_momentary);
        shortTerm = loudnessOf (m.live.get(), ebur128_loudness_shortterm);
    }

    // Every 100 ms of what counted: the gating block (the last 400 ms) for the integrated
    // loudness, and the short-term loudness for its highest value and, ten a second, the range.
    void LoudnessMeter::measureBlock()
    {
        auto& m = *measurement;
        auto* state = m.sinceReset.get();

        if (m.countedBlocks >= blocksInGatingBlock)
        {
            m.gatingBlocks.add (energyOf (state, ebur128_loudness_momentary));
            m.histogramsChanged = true;
        }

        const auto shortTermEnergy = energyOf (state, ebur128_loudness_shortterm);
        m.shortTermMax = juce::jmax (m.shortTermMax, (float) LoudnessHistogram::loudnessOf (shortTermEnergy));
        if (m.countedBlocks >= blocksInShortTerm)
            m.shortTermValues.add (shortTermEnergy);
    }

    void LoudnessMeter::publish()
    {
        auto& m = *measurement;
        auto* state = m.sinceReset.get();

        // A new block comes every 100 ms; the histograms are read only then.
        if (m.histogramsChanged)
        {
            m.histogramsChanged = false;
            const auto gated = m.gatingBlocks.gatedLoudness (integratedGate);
            integrated = std::isfinite (gated) ? (float) gated : nothing;
            range = (float) m.shortTermValues.range (rangeGate, rangeLow, rangeHigh);
        }

        double highest = 0.0;
        for (unsigned channel = 0; state != nullptr && channel < channels; ++channel)
        {
            double peak = 0.0;
            if (ebur128_true_peak (state, channel, &peak) == EBUR128_SUCCESS)
                highest = juce::jmax (highest, peak);
        }
        truePeak = highest > 0.0 ? (float) (20.0 * std::log10 (highest)) : nothing;

        momentaryMax = m.momentaryMax;
        shortTermMax = m.shortTermMax;
        countedLast = m.counting;
    }

    juce::String LoudnessMeter::describeAll()
    {
        const std::lock_guard<std::mutex> lock (registryLock());
        juce::Array<juce::var> entries;

        for (auto* meter : liveMeters())
        {
            meter->catchUp();
            const auto figures = meter->read();
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("momentary", figureOrNull (figures.momentary));
            entry->setProperty ("shortTerm", figureOrNull (figures.shortTerm));
            entry->setProperty ("integrated", figureOrNull (figures.integrated));
            entry->setProperty ("range", (double) figures.range);
            entry->setProperty ("truePeak", figureOrNull (figures.truePeak));
            entry->setProperty ("momentaryMax", figureOrNull (figures.momentaryMax));
            entry->setProperty ("shortTermMax", figureOrNull (figures.shortTermMax));
            entry->setProperty ("counting", figures.counting);
            entry->setProperty ("droppedFrames", figures.droppedFrames);
            entries.add (juce::var (entry));
        }

        return juce::JSON::toString (juce::var (entries), true);
    }

} // namespace lumo::dsp

int lumo_describe_loudness (char* buffer, int capacity)
{
    return lumo::common::copyReport (lumo::dsp::LoudnessMeter::describeAll(), buffer, capacity);
}

void lumo_count_loudness_always (int always)
{
    lumo::dsp::LoudnessMeter::countAlways (always != 0);
}
