#include "MixEngine.h"
#include "GainLaw.h"
#include "SettledMix.h"

namespace lumo::dsp
{
    namespace
    {
        constexpr int mixBufferMinimumSamples = 4096;
        constexpr double rampSeconds = 0.02;
        constexpr double ringSeconds = 4.0;
        constexpr double latchSeconds = 0.45;

        int ringCapacityFor (double sampleRate)
        {
            return (int) std::ceil (sampleRate * ringSeconds);
        }

        /** Raises a meter value that the editor lowers by exchange; never lowers it here. */
        void raisePeak (std::atomic<float>& peak, float value) noexcept
        {
            auto current = peak.load (std::memory_order_relaxed);
            while (value > current && ! peak.compare_exchange_weak (current, value, std::memory_order_relaxed)) {}
        }
    }

    MixEngine::MixEngine (LoudnessMeter* loudnessMeter)
        : loudness (loudnessMeter)
    {
        outputRing = std::make_unique<OutputRing> (ringCapacityFor (streamSampleRate));
    }

    void MixEngine::prepare (double sampleRate, int maximumBlock, const MixLevels& levels)
    {
        rebuildOutputRing (sampleRate);
        if (loudness != nullptr)
            loudness->prepare (sampleRate);

        const auto mixSamples = juce::jmax (maximumBlock, mixBufferMinimumSamples);
        if (mixBuffer.getNumChannels() != 2 || mixBuffer.getNumSamples() != mixSamples)
            mixBuffer.setSize (2, mixSamples);

        resetGainRamps (sampleRate, levels);
    }

    void MixEngine::rebuildOutputRing (double sampleRate)
    {
        // Hosts prepare again for a new block size or when their audio settings are opened, not
        // only for a new rate: at the same rate the ring and its generation stay, so the stream
        // reading it goes on after the gap instead of ending. (This thread alone writes both.)
        if (outputRing != nullptr && juce::exactlyEqual (sampleRate, streamSampleRate.load()))
            return;

        // Built outside the locks: only the swap itself holds up the reader and the audio thread.
        auto ring = std::make_unique<OutputRing> (ringCapacityFor (sampleRate));

        std::scoped_lock locks (ringReadLock, ringLock);
        streamSampleRate = sampleRate;
        std::swap (outputRing, ring);
        ++ringGeneration;
    }

    void MixEngine::resetGainRamps (double sampleRate, const MixLevels& levels)
    {
        const auto rampSamples = (int) std::floor (sampleRate * rampSeconds);

        programmeGain.reset (rampSamples);
        dimGain.reset (rampSamples);
        micGain.reset (rampSamples);
        masterGain.reset (rampSamples);

        programmeGain.setCurrentAndTargetValue (dbToGain (levels.programmeDb, params::programme.floorDb));
        dimGain.setCurrentAndTargetValue (1.0f);
        micGain.setCurrentAndTargetValue (0.0f);
        masterGain.setCurrentAndTargetValue (levels.muted ? 0.0f : dbToGain (levels.masterDb, params::master.floorDb));
    }

    //==============================================================================
    void MixEngine::process (const MixInput& input, const MixLevels& levels, bool ringOpen, bool measured) noexcept
    {
        juce::ScopedNoDenormals noDenormals;
        measured = measured && loudness != nullptr;
        advanceTalkback (levels.talkbackPressed, input.numSamples);
        updateGainTargets (levels);

        const auto chunkLength = mixBuffer.getNumSamples();

        if (input.programmeLeft == nullptr || input.numSamples == 0 || chunkLength == 0)
            return;

        const auto micMeterLevel = micDbGain (levels.micDb);
        BlockMeters meters;

        for (int chunkStart = 0; chunkStart < input.numSamples; chunkStart += chunkLength)
        {
            const auto chunkSize = juce::jmin (chunkLength, input.numSamples - chunkStart);
            const auto* left = input.programmeLeft + chunkStart;
            const auto* right = input.programmeRight + chunkStart;
            const float* micChunk[2] { input.mic[0] != nullptr ? input.mic[0] + chunkStart : nullptr,
                input.mic[1] != nullptr ? input.mic[1] + chunkStart : nullptr };

            if (rampsSettled())
            {
                mixSettledChunk (left, right, micChunk, input.micChannels, micMeterLevel, chunkSize, ringOpen, measured, meters);
            }
            else
            {
                mixRampingChunk (left, right, micChunk, input.micChannels, micMeterLevel, chunkSize, meters);
                writeChunkToRing (chunkSize, ringOpen);
                if (measured)
                    loudness->push (mixBuffer.getReadPointer (0), mixBuffer.getReadPointer (1), chunkSize);
            }
        }

        publishMeters (meters);
    }

    void MixEngine::publishMeters (const BlockMeters& meters) noexcept
    {
        raisePeak (outputPeak[0], meters.left);
        raisePeak (outputPeak[1], meters.right);
        raisePeak (micPeak, meters.mic);
        if (meters.clipLeft) outputClip[0] = true;
        if (meters.clipRight) outputClip[1] = true;
    }

    void MixEngine::advanceTalkback (bool pressed, int numSamples) noexcept
    {
        if (pressed && ! talkButtonWasDown)
        {
            if (talkActive)
            {
                talkActive = false;
                talkLatchPending = false;
            }
            else
            {
                talkActive = true;
                talkLatchPending = true;
                talkHeldSamples = 0;
            }
        }

        if (pressed && talkLatchPending)
            talkHeldSamples += numSamples;

        if (! pressed && talkButtonWasDown)
        {
            // A long press was push-to-talk; a short one latches, unless the window lost it.
            const auto lost = talkPressLost.exchange (false, std::memory_order_acquire);
            if (talkLatchPending && (lost || talkHeldSamples > (juce::int64) (streamSampleRate.load() * latchSeconds)))
                talkActive = false;

            talkLatchPending = false;
        }

        talkButtonWasDown = pressed;
    }

    void MixEngine::updateGainTargets (const MixLevels& levels) noexcept
    {
        const auto talking = talkActive.load();

        // Most blocks change no target: skip the smoother's own (costlier) comparison then.
        auto aimAt = [] (auto& gain, float target)
        {
            if (! juce::exactlyEqual (gain.getTargetValue(), target))
                gain.setTargetValue (target);
        };

        aimAt (programmeGain, programmeDbGain (levels.programmeDb));
        aimAt (dimGain, talking ? tbdimDbGain (levels.tbdimDb) : 1.0f);
        aimAt (micGain, talking ? micDbGain (levels.micDb) : 0.0f);
        aimAt (masterGain, levels.muted ? 0.0f : masterDbGain (levels.masterDb));
    }

    bool MixEngine::rampsSettled() const noexcept
    {
        return ! (programmeGain.isSmoothing() || dimGain.isSmoothing() || micGain.isSmoothing() || masterGain.isSmoothing());
    }

    // The mix one sample at a time, advancing the four ramps.
    void MixEngine::mixRampingChunk (const float* inputLeft, const float* inputRight, const float* const* mic,
        int micChannels, float micMeterLevel, int numFrames, BlockMeters& meters) noexcept
    {
        auto* mixLeft = mixBuffer.getWritePointer (0);
        auto* mixRight = mixBuffer.getWritePointer (1);

        for (int i = 0; i < numFrames; ++i)
        {
            const auto d = dimGain.getNextValue();
            const auto p = programmeGain.getNextValue();
            const auto m = micChannels == 0 ? 0.0f
                : micChannels == 1          ? mic[0][i]
                                            : (mic[0][i] + mic[1][i]) * 0.5f;
            const auto g = micGain.getNextValue();
            const auto v = masterGain.getNextValue();

            const auto left = v * (g * m + p * d * inputLeft[i]);
            const auto right = v * (g * m + p * d * inputRight[i]);
            mixLeft[i] = left;
            mixRight[i] = right;

            meters.mic = juce::jmax (meters.mic, std::abs (m) * micMeterLevel);
            meters.left = juce::jmax (meters.left, std::abs (left));
            meters.right = juce::jmax (meters.right, std::abs (right));
            meters.clipLeft = meters.clipLeft || std::abs (left) >= 1.0f;
            meters.clipRight = meters.clipRight || std::abs (right) >= 1.0f;
        }
    }

    // The same mix with constant gains, in one SIMD pass that also finds the output peaks (see
    // SettledMix): identical bit for bit to the per-sample mix. When the ring may be written, the
    // pass writes straight into it, which spares a second pass over the chunk; what does not go
    // to the ring (no server, offline, a busy reader, a full ring) is mixed into mixBuffer for the
    // meters alone. The microphone's meter comes from a SIMD min/max scan: scaling by a positive
    // level is monotonic, so max(|m| × level) is max(|m|) × level.
    void MixEngine::mixSettledChunk (const float* inputLeft, const float* inputRight, const float* const* mic,
        int micChannels, float micMeterLevel, int numFrames, bool ringOpen, bool measured, BlockMeters& meters) noexcept
    {
        using FVO = juce::FloatVectorOperations;
        auto* mixLeft = mixBuffer.getWritePointer (0);
        auto* mixRight = mixBuffer.getWritePointer (1);

        const auto pd = programmeGain.getCurrentValue() * dimGain.getCurrentValue();
        const auto g = micGain.getCurrentValue();
        const auto v = masterGain.getCurrentValue();

        auto largestMagnitude = [] (const float* samples, int count)
        {
            const auto range = FVO::findMinAndMax (samples, count);
            return juce::jmax (-range.getStart(), range.getEnd());
        };

        const float* micMix = nullptr;

        if (micChannels > 0)
        {
            // A stereo microphone's mono mix goes through mixRight first, to be metered and mixed.
            if (micChannels > 1)
            {
                for (int i = 0; i < numFrames; ++i)
                    mixRight[i] = (mic[0][i] + mic[1][i]) * 0.5f;
                micMix = mixRight;
            }
            else
            {
                micMix = mic[0];
            }

            meters.mic = juce::jmax (meters.mic, largestMagnitude (micMix, numFrames) * micMeterLevel);
        }

        auto peakLeft = 0.0f, peakRight = 0.0f;
        int mixed = 0;

        auto mixInto = [&] (float* outLeft, float* outRight, int count)
        {
            const auto peaks = SettledMix::run (inputLeft + mixed, inputRight + mixed, micMix != nullptr ? micMix + mixed : nullptr,
                g, pd, v, outLeft, outRight, count);
            peakLeft = juce::jmax (peakLeft, peaks.peakLeft);
            peakRight = juce::jmax (peakRight, peaks.peakRight);
            if (measured)
                loudness->push (outLeft, outRight, count);
            mixed += count;
        };

        if (const auto ringAccess = tryLockRingForWriting (ringOpen); ringAccess.owns_lock())
        {
            const auto region = outputRing->prepareWriting (numFrames);
            for (int stretch = 0; stretch < 2; ++stretch)
                if (region.count[stretch] > 0)
                    mixInto (region.left[stretch], region.right[stretch], region.count[stretch]);
            outputRing->finishWriting (mixed);
        }

        // In place: each sample of the microphone's mix is read before its slot is written.
        if (mixed < numFrames)
            mixInto (mixLeft + mixed, mixRight + mixed, numFrames - mixed);

        meters.left = juce::jmax (meters.left, peakLeft);
        meters.right = juce::jmax (meters.right, peakRight);
        meters.clipLeft = meters.clipLeft || peakLeft >= 1.0f;
        meters.clipRight = meters.clipRight || peakRight >= 1.0f;
    }

    void MixEngine::writeChunkToRing (int numFrames, bool ringOpen) noexcept
    {
        if (const auto ringAccess = tryLockRingForWriting (ringOpen); ringAccess.owns_lock())
            outputRing->write (mixBuffer.getReadPointer (0), mixBuffer.getReadPointer (1), numFrames);
    }

    // The ring, locked for the audio thread's write, or an empty lock when nothing may be written:
    // the ring closed (no server to read it, an offline render), or a rebuild holding it. Never
    // waits: a rebuild costs this chunk, not a glitch.
    std::unique_lock<std::mutex> MixEngine::tryLockRingForWriting (bool ringOpen) noexcept
    {
        if (! ringOpen)
            return {};

        std::unique_lock<std::mutex> lock (ringLock, std::try_to_lock);
        if (lock.owns_lock() && outputRing == nullptr)
            lock.unlock();
        return lock;
    }

    //==============================================================================
    int MixEngine::readFrames (float* destination, int maximumFrames, int& generation, double& sampleRate)
    {
        std::lock_guard<std::mutex> lock (ringReadLock);
        generation = ringGeneration;
        sampleRate = streamSampleRate;

        return outputRing != nullptr ? outputRing->read (destination, maximumFrames) : 0;
    }

    bool MixEngine::isTalkActive() const noexcept { return talkActive; }
    double MixEngine::getStreamSampleRate() const noexcept { return streamSampleRate; }

    float MixEngine::takeOutputPeak (int channel) noexcept { return outputPeak[(size_t) (channel & 1)].exchange (0.0f); }
    float MixEngine::takeMicPeak() noexcept { return micPeak.exchange (0.0f); }
    void MixEngine::setTalkbackPressLost (bool lost) noexcept { talkPressLost.store (lost, std::memory_order_release); }

    bool MixEngine::isClipped (int channel) const noexcept { return outputClip[(size_t) (channel & 1)]; }

    void MixEngine::resetClip() noexcept
    {
        outputClip[0] = false;
        outputClip[1] = false;
    }

} // namespace lumo::dsp
