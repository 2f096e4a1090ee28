#include "LoudnessMeter.h"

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

        constexpr int liveMode = EBUR128_MODE_S;
        constexpr int sinceResetMode = EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM;

        std::atomic<bool> countingAlways { false };

        // The live figures of a meter whose host has stopped processing (bypassed, suspended)
        // would stand still on their last value: after this long without audio they show none.
        constexpr juce::uint32 staleAfterMs = 400;

        /** libebur128 sets tables of its own, shared by every state, each time it makes one, and
            reads them as it measures: every call into it, from any meter, holds this. */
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

        /** Only while holding libraryLock. */
        State makeState (double sampleRate, int mode)
        {
            return State (ebur128_init (channels, (unsigned long) std::lround (sampleRate), mode));
        }

        State makeStateLocked (double sampleRate, int mode)
        {
            const std::lock_guard<std::mutex> library (libraryLock());
            return makeState (sampleRate, mode);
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
        live and one for those since the reset, and where the 10 ms steps stand. */
    struct LoudnessMeter::Measurement
    {
        double sampleRate = 48000.0;
        State live = makeStateLocked (sampleRate, liveMode);
        State sinceReset = makeStateLocked (sampleRate, sinceResetMode);
        std::vector<float> frames = std::vector<float> (channels * 4096);
        int stepFrames = 480;
        int framesIntoStep = 0;
        int stepsSinceShortTerm = 0;
        int resetsDone = 0;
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

        const std::lock_guard<std::mutex> library (libraryLock());
        m.sampleRate = sampleRate;
        m.live = makeState (sampleRate, liveMode);
        if (m.sinceReset == nullptr)
            m.sinceReset = makeState (sampleRate, sinceResetMode);
        else
            ebur128_change_parameters (m.sinceReset.get(), channels, (unsigned long) std::lround (sampleRate));
        m.stepFrames = juce::jmax (1, (int) std::lround (sampleRate / stepsPerSecond));
        m.framesIntoStep = 0;
        m.stepsSinceShortTerm = 0;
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
        const std::lock_guard<std::mutex> library (libraryLock());
        auto& m = *measurement;
        auto changed = false;

        if (const auto asked = resetsAsked.load(); asked != m.resetsDone)
        {
            m.resetsDone = asked;
            m.sinceReset = makeState (m.sampleRate, sinceResetMode);
            m.momentaryMax = nothing;
            m.shortTermMax = nothing;
            changed = true;
        }

        const auto nowCounting = counting.load() || countingAlways.load();
        changed = changed || nowCounting != m.counting;
        m.counting = nowCounting;

        // In pieces that end where a 10 ms step does, so each step's figures are read there.
        const auto capacity = (int) m.frames.size() / (int) channels;
        while (ring.getNumReady() > 0)
        {
            const auto wanted = juce::jmin (capacity, m.stepFrames - m.framesIntoStep);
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
            ebur128_add_frames_float (m.sinceReset.get(), m.frames.data(), (size_t) frames);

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
        if (m.counting)
            raise (m.shortTermMax, m.sinceReset.get(), ebur128_loudness_shortterm);
    }

    void LoudnessMeter::publish()
    {
        auto& m = *measurement;
        auto* state = m.sinceReset.get();

        integrated = loudnessOf (state, ebur128_loudness_global);

        double lu = 0.0;
        range = state != nullptr && ebur128_loudness_range (state, &lu) == EBUR128_SUCCESS && std::isfinite (lu) ? (float) lu : 0.0f;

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
