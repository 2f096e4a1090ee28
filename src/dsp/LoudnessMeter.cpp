#include "LoudnessMeter.h"

#include "LoudnessHistogram.h"
#include "LoudnessWindows.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>

namespace lumo::dsp
{
    namespace
    {
        constexpr int passIntervalMs = 20;
        constexpr unsigned channels = 2;

        // The loudness is LUMO's own (LoudnessWindows, LoudnessHistogram): libebur128's
        // K-weighting, designed afresh at each rate, reads a 1 kHz tone up to 0.02 LU low from
        // 88.2 kHz; its histogram mode rounds to 0.1 LU, its other mode keeps every block (memory
        // without bound) and it samples the short-term loudness for the range only once a second.
        // The library measures the true peak, from what counted since the reset.
        constexpr int truePeakMode = EBUR128_MODE_TRUE_PEAK;

        // The momentary loudness is read every 10 ms step: a burst's highest value depends on
        // where the 400 ms window falls, and at 100 ms steps it could be read 0.1 LU short. The
        // short-term loudness, over 3 s, is read every 100 ms block, as EBU Tech 3341 asks; the
        // first gating block needs 400 ms of what counted, the first short-term value 3 s.
        constexpr long long stepsInGatingBlock = LoudnessWindows::momentarySteps;
        constexpr long long stepsInShortTerm = LoudnessWindows::shortTermSteps;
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

        /** A sample that is not a number (a host's, or a plug-in's before LUMO's) would stay in the
            K-weighting filters for good: it is measured as silence. */
        void replaceNonFinite (float* samples, size_t count) noexcept
        {
            for (size_t i = 0; i < count; ++i)
                if (! std::isfinite (samples[i]))
                    samples[i] = 0.0f;
        }

        constexpr auto nothing = LoudnessMeter::nothing;

        float loudnessOf (double energy) noexcept
        {
            const auto loudness = LoudnessHistogram::loudnessOf (energy);
            return std::isfinite (loudness) ? (float) loudness : nothing;
        }

        juce::var figureOrNull (float value)
        {
            return std::isfinite (value) ? juce::var ((double) value) : juce::var();
        }
    }

    /** What the meter's thread works on: the windows of every frame (the live figures) and of
        what counted since the reset, its gating blocks and short-term values in histograms, and
        libebur128's state for the true peak since the reset (the state allocates at its making,
        nothing else after construction). */
    struct LoudnessMeter::Measurement
    {
        Measurement() { prepare (sampleRate); }

        void prepare (double rate) noexcept
        {
            sampleRate = rate;
            live.prepare (rate);
            counted.prepare (rate);
            blocksIntoSecond = 0;
            secondTruePeak = 0.0;
        }

        double sampleRate = 48000.0;
        LoudnessWindows live, counted;
        State truePeak = makeState (sampleRate, truePeakMode);
        std::vector<float> frames = std::vector<float> (channels * 4096);
        int resetsDone = 0;

        LoudnessHistogram gatingBlocks, shortTermValues;
        bool histogramsChanged = false;

        int blocksIntoSecond = 0; // of the live windows, for the history
        juce::uint32 historyAt = 0; // when the history last had a second added
        double secondTruePeak = 0.0; // the highest sample of the true-peak grid in that second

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

        if (juce::exactlyEqual (sampleRate, m.sampleRate))
            return;

        // What was pushed at another rate would be measured at this one.
        ring.read (nullptr, ring.getNumReady());

        // The windows start again at the new rate; the histograms and the true peak carry on.
        m.prepare (sampleRate);
        if (m.truePeak == nullptr)
            m.truePeak = makeState (sampleRate, truePeakMode);
        else
            ebur128_change_parameters (m.truePeak.get(), channels, (unsigned long) std::lround (sampleRate));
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
            momentaryMax.load(), shortTermMax.load(), countedLast.load(), droppedFrames.load(), resetUnixMs.load() };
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
            m.truePeak = makeState (m.sampleRate, truePeakMode);
            m.counted.reset();
            m.secondTruePeak = 0.0; // a peak before the reset is none of the seconds after it
            m.momentaryMax = nothing;
            m.shortTermMax = nothing;
            m.gatingBlocks.clear();
            m.shortTermValues.clear();
            resetUnixMs = juce::Time::currentTimeMillis();
            m.histogramsChanged = true;
            changed = true;
        }

        const auto nowCounting = counting.load() || countingAlways.load();
        changed = changed || nowCounting != m.counting;
        m.counting = nowCounting;

        // In pieces that end where a step of the live windows does, and while counting where a
        // step of the counted ones does, so each step's and each block's figures are read there.
        // The filters' memories decay through denormal values after a sound: flushed to zero.
        const juce::ScopedNoDenormals noDenormals;
        const auto capacity = (int) m.frames.size() / (int) channels;
        while (ring.getNumReady() > 0)
        {
            auto wanted = juce::jmin (capacity, m.live.framesLeftInStep());
            if (m.counting)
                wanted = juce::jmin (wanted, m.counted.framesLeftInStep());
            const auto frames = ring.read (m.frames.data(), wanted);
            if (frames == 0)
                break;
            replaceNonFinite (m.frames.data(), (size_t) frames * channels);
            measureStep (frames);
            m.lastAudioAt = juce::Time::getMillisecondCounter();
            changed = true;
        }

        addSilentSeconds();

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

        if (m.counting)
        {
            if (m.truePeak != nullptr)
            {
                ebur128_add_frames_float (m.truePeak.get(), m.frames.data(), (size_t) frames);
                for (unsigned channel = 0; channel < channels; ++channel)
                    if (double peak = 0.0; ebur128_prev_true_peak (m.truePeak.get(), channel, &peak) == EBUR128_SUCCESS)
                        m.secondTruePeak = juce::jmax (m.secondTruePeak, peak);
            }

            // The highest readings since the reset come from what counted since: the live
            // windows also hold the seconds before the reset, or before the stream played.
            if (m.counted.add (m.frames.data(), frames))
            {
                m.momentaryMax = juce::jmax (m.momentaryMax, loudnessOf (m.counted.momentaryEnergy()));
                if (m.counted.blockJustEnded())
                    measureBlock();
            }
        }

        if (m.live.add (m.frames.data(), frames) && m.live.blockJustEnded())
        {
            momentary = loudnessOf (m.live.momentaryEnergy());
            shortTerm = loudnessOf (m.live.shortTermEnergy());
            if (++m.blocksIntoSecond == 10)
                addSecondToHistory();
        }
    }

    // While the host sends no audio (stopped, bypassed, suspended) the history goes on with empty
    // seconds, so that its seconds stay the wall clock's and the graph's "now" is now.
    void LoudnessMeter::addSilentSeconds()
    {
        auto& m = *measurement;
        const auto now = juce::Time::getMillisecondCounter();
        if (m.lastAudioAt == 0 || now - m.lastAudioAt <= 1000)
            return;
        if (m.historyAt == 0)
            m.historyAt = m.lastAudioAt;
        if (now - m.historyAt > (juce::uint32) LoudnessHistory::seconds * 1000)
            m.historyAt = now - (juce::uint32) LoudnessHistory::seconds * 1000;
        for (; now - m.historyAt >= 1000; m.historyAt += 1000)
            history.add ({});
        m.blocksIntoSecond = 0;
    }

    void LoudnessMeter::addSecondToHistory()
    {
        auto& m = *measurement;
        m.blocksIntoSecond = 0;
        m.historyAt = juce::Time::getMillisecondCounter();
        const auto peak = m.secondTruePeak > 0.0 ? (float) (20.0 * std::log10 (m.secondTruePeak)) : nothing;
        history.add ({ shortTerm.load(), m.counting ? peak : nothing, m.counting });
        m.secondTruePeak = 0.0;
    }

    // Every 100 ms of what counted: the gating block (the last 400 ms) for the integrated
    // loudness, and the short-term loudness for its highest value and, ten a second, the range.
    void LoudnessMeter::measureBlock()
    {
        auto& m = *measurement;

        if (m.counted.steps() >= stepsInGatingBlock)
        {
            m.gatingBlocks.add (m.counted.momentaryEnergy());
            m.histogramsChanged = true;
        }

        const auto shortTermEnergy = m.counted.shortTermEnergy();
        m.shortTermMax = juce::jmax (m.shortTermMax, loudnessOf (shortTermEnergy));
        if (m.counted.steps() >= stepsInShortTerm)
            m.shortTermValues.add (shortTermEnergy);
    }

    void LoudnessMeter::publish()
    {
        auto& m = *measurement;
        auto* state = m.truePeak.get();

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
