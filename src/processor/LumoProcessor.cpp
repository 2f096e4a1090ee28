#include "LumoProcessor.h"
#include "GainLaw.h"
#include "GlobalSettings.h"
#include "InstanceRegistry.h"
#include "SettledMix.h"
#include "../common/Language.h"
#include "../common/XmlTextCheck.h"

#include <cstring>

namespace
{
    constexpr int timerIntervalMs = 33;
    constexpr int mixBufferMinimumSamples = 4096;
    constexpr double rampSeconds = 0.02;
    constexpr double ringSeconds = 4.0;
    constexpr double latchSeconds = 0.45;

    constexpr int firstAutomaticPort = 47100;
    constexpr int lastAutomaticPort = 47109;
    constexpr int firstChosenPort = 47100;
    constexpr int lastChosenPort = 47119;

    juce::String automaticRangeMessage()
    {
        return chooseText ("Aucun port libre entre 47100 et 47109 : choisissez-en un autre dans les réglages.",
                           "No free port between 47100 and 47109: please choose another one in the settings.");
    }

    juce::String busyPortMessage (int port)
    {
        const auto number = juce::String (port);
        return isFrench() ? "Le port " + number + " est déjà utilisé (une autre application, ou une autre instance de LUMO). "
                                                  "Choisissez-en un autre dans les réglages."
                          : "Port " + number + " is already in use (another application, or another LUMO instance). "
                                               "Please choose another one in the settings.";
    }

    std::unique_ptr<juce::AudioParameterFloat> makeDecibelParameter (const char* id, const char* name,
                                                                     juce::NormalisableRange<float> range,
                                                                     float defaultValue, float floor)
    {
        auto attributes = juce::AudioParameterFloatAttributes().withStringFromValueFunction (
            [floor] (float value, int) { return formatDb (value, floor); });

        return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name, range,
                                                            defaultValue, attributes);
    }

    juce::NormalisableRange<float> masterFaderRange()
    {
        return { -100.0f, 10.0f,
                 [] (float, float, float position) { return normalisedToMaster (position); },
                 [] (float, float, float decibels) { return masterToNormalised (decibels); } };
    }

    bool isMonoOrStereo (const juce::AudioChannelSet& set)
    {
        return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
    }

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

//==============================================================================
LumoProcessor::LumoProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                          .withInput ("Talkback", juce::AudioChannelSet::mono(), false)),
      parameters (*this, nullptr, "LUMO", createParameterLayout())
{
    programParam = parameters.getRawParameterValue ("program");
    micParam = parameters.getRawParameterValue ("mic");
    tbdimParam = parameters.getRawParameterValue ("tbdim");
    talkbackParam = parameters.getRawParameterValue ("talkback");
    masterParam = parameters.getRawParameterValue ("master");
    muteParam = parameters.getRawParameterValue ("mute");

    settings = openGlobalSettings();
    themeIndex = readThemeIndex (*settings);

    outputRing = std::make_unique<OutputRing> (ringCapacityFor (streamSampleRate));

    loadMidiMappings();
    midiFeedback = settings->getBoolValue ("midiFeedback", true);
    lastFeedbackValues.fill (-1);

    startTimer (timerIntervalMs);
    InstanceRegistry::add (*this);
}

LumoProcessor::~LumoProcessor()
{
    InstanceRegistry::remove (*this);
    stopTimer();

    {
        const juce::ScopedLock lock (serverLock);
        serverRunning = false;
        localServer.reset();
    }

    settings.reset();
}

juce::AudioProcessorValueTreeState::ParameterLayout LumoProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (makeDecibelParameter ("program", "Program", { -20.0f, 20.0f, 0.1f }, 0.0f, programFloor));
    layout.add (makeDecibelParameter ("mic", "Talkback mic", { -20.0f, 20.0f, 0.1f }, 0.0f, micFloor));
    layout.add (makeDecibelParameter ("tbdim", "Dim while talking", { -60.0f, 0.0f, 0.5f }, -15.0f, tbdimFloor));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "talkback", 1 }, "Talkback", false));
    layout.add (makeDecibelParameter ("master", "Master", masterFaderRange(), 0.0f, masterFloor));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "mute", 1 }, "Mute", false));
    return layout;
}

//==============================================================================
const juce::String LumoProcessor::getName() const { return "LUMO"; }

void LumoProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    rebuildOutputRing (sampleRate);

    const auto mixSamples = juce::jmax (maximumExpectedSamplesPerBlock, mixBufferMinimumSamples);
    if (mixBuffer.getNumChannels() != 2 || mixBuffer.getNumSamples() != mixSamples)
        mixBuffer.setSize (2, mixSamples);

    resetGainRamps (sampleRate);
    feedbackResendAll = true;
    startLocalServer();
}

void LumoProcessor::rebuildOutputRing (double sampleRate)
{
    // Built outside the locks: only the swap itself holds up the reader and the audio thread.
    auto ring = std::make_unique<OutputRing> (ringCapacityFor (sampleRate));

    std::scoped_lock locks (ringReadLock, ringLock);
    streamSampleRate = sampleRate;
    std::swap (outputRing, ring);
    ++ringGeneration;
}

void LumoProcessor::resetGainRamps (double sampleRate)
{
    const auto rampSamples = (int) std::floor (sampleRate * rampSeconds);
    const auto muted = muteParam->load() > 0.5f;

    programGain.reset (rampSamples);
    dimGain.reset (rampSamples);
    micGain.reset (rampSamples);
    masterGain.reset (rampSamples);

    programGain.setCurrentAndTargetValue (dbToGain (programParam->load(), programFloor));
    dimGain.setCurrentAndTargetValue (1.0f);
    micGain.setCurrentAndTargetValue (0.0f);
    masterGain.setCurrentAndTargetValue (muted ? 0.0f : dbToGain (masterParam->load(), masterFloor));
}

void LumoProcessor::releaseResources() {}

// The host's output is the programme input, untouched: nothing here writes to `buffer`.
// The mix goes to mixBuffer and from there to the ring.
void LumoProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const auto numSamples = buffer.getNumSamples();

    handleMidiInput (midi);
    advanceTalkback (numSamples);
    updateGainTargets();

    const auto mainChannels = getChannelCountOfBus (true, 0);
    const auto chunkLength = mixBuffer.getNumSamples();

    if (mainChannels == 0 || numSamples == 0 || chunkLength == 0)
        return;

    // The buses' channels straight from the host's buffer (getBusBuffer's view, without
    // building one for each bus on every block).
    auto inputChannel = [&] (int bus, int channel)
    {
        return buffer.getReadPointer (getChannelIndexInProcessBlockBuffer (true, bus, channel));
    };

    const auto* inputLeft = inputChannel (0, 0);
    const auto* inputRight = inputChannel (0, mainChannels > 1 ? 1 : 0);

    const float* mic[2] {};
    const auto micChannels = getBusCount (true) > 1 ? juce::jmin (2, getChannelCountOfBus (true, 1)) : 0;
    for (int channel = 0; channel < micChannels; ++channel)
        mic[channel] = inputChannel (1, channel);

    const auto micMeterLevel = micDbGain (micParam->load());
    BlockMeters meters;

    for (int chunkStart = 0; chunkStart < numSamples; chunkStart += chunkLength)
    {
        const auto chunkSize = juce::jmin (chunkLength, numSamples - chunkStart);
        const auto* left = inputLeft + chunkStart;
        const auto* right = inputRight + chunkStart;
        const float* micChunk[2] { mic[0] != nullptr ? mic[0] + chunkStart : nullptr,
                                   mic[1] != nullptr ? mic[1] + chunkStart : nullptr };

        if (rampsSettled())
        {
            mixSettledChunk (left, right, micChunk, micChannels, micMeterLevel, chunkSize, meters);
        }
        else
        {
            mixRampingChunk (left, right, micChunk, micChannels, micMeterLevel, chunkSize, meters);
            writeChunkToRing (chunkSize);
        }
    }

    raisePeak (outputPeak[0], meters.left);
    raisePeak (outputPeak[1], meters.right);
    raisePeak (micPeak, meters.mic);
    if (meters.clipLeft) outputClip[0] = true;
    if (meters.clipRight) outputClip[1] = true;
}

bool LumoProcessor::rampsSettled() const noexcept
{
    return ! (programGain.isSmoothing() || dimGain.isSmoothing() || micGain.isSmoothing() || masterGain.isSmoothing());
}

// The mix one sample at a time, advancing the four ramps.
void LumoProcessor::mixRampingChunk (const float* inputLeft, const float* inputRight, const float* const* mic,
                                     int micChannels, float micMeterLevel, int numFrames, BlockMeters& meters) noexcept
{
    auto* mixLeft = mixBuffer.getWritePointer (0);
    auto* mixRight = mixBuffer.getWritePointer (1);

    for (int i = 0; i < numFrames; ++i)
    {
        const auto d = dimGain.getNextValue();
        const auto p = programGain.getNextValue();
        const auto m = micChannels == 0 ? 0.0f
                     : micChannels == 1 ? mic[0][i]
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
void LumoProcessor::mixSettledChunk (const float* inputLeft, const float* inputRight, const float* const* mic,
                                     int micChannels, float micMeterLevel, int numFrames, BlockMeters& meters) noexcept
{
    using FVO = juce::FloatVectorOperations;
    auto* mixLeft = mixBuffer.getWritePointer (0);
    auto* mixRight = mixBuffer.getWritePointer (1);

    const auto pd = programGain.getCurrentValue() * dimGain.getCurrentValue();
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
        mixed += count;
    };

    if (const auto ringAccess = tryLockRingForWriting(); ringAccess.owns_lock())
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

//==============================================================================
void LumoProcessor::loadMidiMappings()
{
    for (int control = 0; control < MidiControl::count; ++control)
        midiMappings[(size_t) control] = MidiMapping::sanitised (settings->getIntValue (juce::String ("midi.") + MidiControl::parameterIds[(size_t) control], -1));
}

// Reads the controller's messages (learn captures and moves go to the timer), then replaces
// them with the pending feedback: the host gets back feedback only, never the input.
void LumoProcessor::handleMidiInput (juce::MidiBuffer& midi)
{
    for (const auto metadata : midi)
    {
        if (metadata.numBytes < 3)
            continue;

        const auto* bytes = metadata.data;
        const auto type = bytes[0] & 0xf0;
        const auto channel = (bytes[0] & 0x0f) + 1;
        const auto number = bytes[1] & 0x7f;
        const auto data2 = bytes[2] & 0x7f;

        if (type == 0xb0)
        {
            const auto key = MidiMapping::make (MidiMapping::controlChange, channel, number);
            if (! captureLearn (key))
                queueControlMove (key, (float) data2 / 127.0f);
        }
        else if (type == 0x80 || type == 0x90)
        {
            const auto key = MidiMapping::make (MidiMapping::note, channel, number);
            const auto pressed = type == 0x90 && data2 != 0;
            if (! (pressed && captureLearn (key)))
                queueControlMove (key, pressed ? 1.0f : 0.0f);
        }
    }

    midi.clear();

    for (juce::uint32 message; feedbackFifo.pop (message);)
    {
        const juce::uint8 bytes[] { (juce::uint8) message, (juce::uint8) (message >> 8), (juce::uint8) (message >> 16) };
        midi.addEvent (bytes, 3, 0);
    }
}

bool LumoProcessor::captureLearn (int key) noexcept
{
    if (learnTarget.load() < 0)
        return false;

    // A disarm at the same moment wins or loses as a whole: the loser queues control -1.
    const auto control = learnTarget.exchange (-1);
    midiEventFifo.push ({ control, 0.0f, key });
    return true;
}

void LumoProcessor::queueControlMove (int key, float value) noexcept
{
    for (int control = 0; control < MidiControl::count; ++control)
    {
        if (midiMappings[(size_t) control].load() == key)
        {
            midiEventFifo.push ({ control, value, MidiMapping::none });
            return;
        }
    }
}

void LumoProcessor::applyMidiEvent (const MidiEvent& event)
{
    if (event.control < 0 || event.control >= MidiControl::count)
        return;

    const auto id = juce::String (MidiControl::parameterIds[(size_t) event.control]);

    if (event.mapping >= 0)
    {
        midiMappings[(size_t) event.control] = event.mapping;
        writeSetting ("midi." + id, juce::String (event.mapping));
        feedbackResendAll = true;
        return;
    }

    auto* parameter = parameters.getParameter (id);

    if (event.control == MidiControl::mute)
    {
        if (event.value >= 0.5f)
            setParameterInGesture (event.control, parameter->getValue() > 0.5f ? 0.0f : 1.0f);
    }
    else if (event.control == MidiControl::talkback)
    {
        setParameterInGesture (event.control, event.value >= 0.5f ? 1.0f : 0.0f);
    }
    else
    {
        // The controller already shows this position: no echo.
        setParameterInGesture (event.control, event.value);
        lastFeedbackValues[(size_t) event.control] = juce::roundToInt (parameter->getValue() * 127.0f);
    }
}

void LumoProcessor::setParameterInGesture (int control, float normalisedValue)
{
    auto* parameter = parameters.getParameter (MidiControl::parameterIds[(size_t) control]);
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (normalisedValue);
    parameter->endChangeGesture();
}

void LumoProcessor::sendMidiFeedback()
{
    const auto resend = feedbackResendAll.exchange (false);

    if (! midiFeedback)
        return;

    for (int control = 0; control < MidiControl::count; ++control)
    {
        const auto mapping = midiMappings[(size_t) control].load();
        if (mapping < 0)
            continue;

        const auto isNote = MidiMapping::kindOf (mapping) != MidiMapping::controlChange;
        if (isNote && MidiControl::isContinuous (control))
            continue;

        const auto value = feedbackValue (control);
        if (! resend && value == lastFeedbackValues[(size_t) control])
            continue;

        lastFeedbackValues[(size_t) control] = value;

        const auto channel = juce::jlimit (1, 16, MidiMapping::channelOf (mapping));
        const auto number = (juce::uint32) MidiMapping::numberOf (mapping);
        const auto message = ! isNote   ? (0xb0u + (juce::uint32) channel - 1) | (number << 8) | ((juce::uint32) value << 16)
                           : value > 0  ? (0x90u + (juce::uint32) channel - 1) | (number << 8) | (127u << 16)
                                        : (0x80u + (juce::uint32) channel - 1) | (number << 8);
        feedbackFifo.push (message);
    }
}

int LumoProcessor::feedbackValue (int control) const
{
    if (control == MidiControl::talkback)
        return talkActive ? 127 : 0;

    if (control == MidiControl::mute)
        return muteParam->load() > 0.5f ? 127 : 0;

    return juce::roundToInt (parameters.getParameter (MidiControl::parameterIds[(size_t) control])->getValue() * 127.0f);
}

//==============================================================================
void LumoProcessor::armMidiLearn (int control)
{
    auto expected = control;
    if (! learnTarget.compare_exchange_strong (expected, -1))
        learnTarget.exchange (control);
}

void LumoProcessor::cancelMidiLearn() noexcept { learnTarget = -1; }
int LumoProcessor::getLearnTarget() const noexcept { return learnTarget; }

void LumoProcessor::clearMidiMapping (int control)
{
    if (control < 0 || control >= MidiControl::count)
        return;

    midiMappings[(size_t) control] = MidiMapping::none;
    writeSetting (juce::String ("midi.") + MidiControl::parameterIds[(size_t) control], "-1");
}

int LumoProcessor::getMidiMapping (int control) const noexcept
{
    return control >= 0 && control < MidiControl::count ? midiMappings[(size_t) control].load() : MidiMapping::none;
}

void LumoProcessor::toggleMidiFeedback()
{
    const auto on = ! midiFeedback.load();
    midiFeedback = on;
    writeSetting ("midiFeedback", on ? "1" : "0");

    if (on)
        feedbackResendAll = true;
}

bool LumoProcessor::isMidiFeedbackOn() const noexcept { return midiFeedback; }

void LumoProcessor::advanceTalkback (int numSamples)
{
    const auto pressed = talkbackParam->load() > 0.5f;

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
        // A long press was push-to-talk; a short one latches.
        if (talkLatchPending && talkHeldSamples > (juce::int64) (streamSampleRate.load() * latchSeconds))
            talkActive = false;

        talkLatchPending = false;
    }

    talkButtonWasDown = pressed;
}

void LumoProcessor::updateGainTargets()
{
    const auto talking = talkActive.load();

    // Most blocks change no target: skip the smoother's own (costlier) comparison then.
    auto aimAt = [] (auto& gain, float target)
    {
        if (! juce::exactlyEqual (gain.getTargetValue(), target))
            gain.setTargetValue (target);
    };

    aimAt (programGain, programDbGain (programParam->load()));
    aimAt (dimGain, talking ? tbdimDbGain (tbdimParam->load()) : 1.0f);
    aimAt (micGain, talking ? micDbGain (micParam->load()) : 0.0f);
    aimAt (masterGain, muteParam->load() > 0.5f ? 0.0f : masterDbGain (masterParam->load()));
}

void LumoProcessor::writeChunkToRing (int numFrames)
{
    if (const auto ringAccess = tryLockRingForWriting(); ringAccess.owns_lock())
        outputRing->write (mixBuffer.getReadPointer (0), mixBuffer.getReadPointer (1), numFrames);
}

// The ring, locked for the audio thread's write, or an empty lock when nothing may be written:
// no server to read it, an offline render, or a reader or a rebuild holding it. Never waits: a
// busy reader costs this chunk, not a glitch.
std::unique_lock<std::mutex> LumoProcessor::tryLockRingForWriting()
{
    if (! serverRunning || isNonRealtime())
        return {};

    std::unique_lock<std::mutex> lock (ringLock, std::try_to_lock);
    if (lock.owns_lock() && outputRing == nullptr)
        lock.unlock();
    return lock;
}

bool LumoProcessor::acceptsMidi() const { return true; }
bool LumoProcessor::producesMidi() const { return true; }
double LumoProcessor::getTailLengthSeconds() const { return 0.0; }

juce::AudioProcessorEditor* LumoProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

bool LumoProcessor::hasEditor() const { return true; }

// One program only. It carries a name because hosts list it and VST3 validators
// reject a program without one.
int LumoProcessor::getNumPrograms() { return 1; }
int LumoProcessor::getCurrentProgram() { return 0; }
void LumoProcessor::setCurrentProgram (int) {}
const juce::String LumoProcessor::getProgramName (int) { return "Default"; }
void LumoProcessor::changeProgramName (int, const juce::String&) {}

void LumoProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    state.setProperty ("talkback", false, nullptr);
    state.setProperty ("obsPort", obsPort.load(), nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

// The framework's wrapper: "VC2!", a little-endian text length, the text. Only text of the kind
// this plug-in writes reaches the framework's XML reader (see isPlainXmlText).
static bool holdsReadableText (const void* data, int sizeInBytes)
{
    const auto* bytes = static_cast<const char*> (data);

    if (data == nullptr || sizeInBytes <= 8 || std::memcmp (bytes, "VC2!", 4) != 0)
        return false;

    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    return length > 0 && isPlainXmlText (bytes + 8, (size_t) juce::jmin (sizeInBytes - 8, length));
}

void LumoProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! holdsReadableText (data, sizeInBytes))
        return;

    auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName ("LUMO"))
        return;

    const auto state = juce::ValueTree::fromXml (*xml);
    const auto loadedPort = (int) state.getProperty ("obsPort", 0);
    parameters.replaceState (state);

    if (loadedPort != obsPort)
        setObsPort (loadedPort);

    feedbackResendAll = true;

    if (auto* talkback = parameters.getParameter ("talkback"))
        talkback->setValueNotifyingHost (0.0f);
}

bool LumoProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mainOutput = layouts.getMainOutputChannelSet();

    if (! isMonoOrStereo (mainOutput) || layouts.getMainInputChannelSet() != mainOutput)
        return false;

    if (layouts.inputBuses.size() > 1)
    {
        const auto& talkback = layouts.inputBuses.getReference (1);
        return talkback.isDisabled() || isMonoOrStereo (talkback);
    }

    return true;
}

//==============================================================================
// The ring is a single-reader, single-writer FIFO: the reader needs to exclude only a rebuild,
// never the audio thread's write, so a read never makes the audio thread drop a chunk.
int LumoProcessor::readFrames (float* destination, int maximumFrames, int& generation, double& sampleRate)
{
    std::lock_guard<std::mutex> lock (ringReadLock);
    generation = ringGeneration;
    sampleRate = streamSampleRate;

    return outputRing != nullptr ? outputRing->read (destination, maximumFrames) : 0;
}

//==============================================================================
bool LumoProcessor::isTalkActive() const noexcept { return talkActive; }
double LumoProcessor::getStreamSampleRate() const noexcept { return streamSampleRate; }

float LumoProcessor::takeOutputPeak (int channel) noexcept { return outputPeak[(size_t) (channel & 1)].exchange (0.0f); }
float LumoProcessor::takeMicPeak() noexcept { return micPeak.exchange (0.0f); }
bool LumoProcessor::isClipped (int channel) const noexcept { return outputClip[(size_t) (channel & 1)]; }

void LumoProcessor::resetClip() noexcept
{
    outputClip[0] = false;
    outputClip[1] = false;
}

juce::PropertiesFile& LumoProcessor::getSettings() noexcept { return *settings; }

void LumoProcessor::writeSetting (const juce::String& key, const juce::String& value)
{
    settings->writeValue (key, value);
}

void LumoProcessor::timerCallback()
{
    {
        const juce::ScopedLock lock (serverLock);
        obsConnected = localServer != nullptr && localServer->isStreaming();
    }

    for (MidiEvent event; midiEventFifo.pop (event);)
        applyMidiEvent (event);

    sendMidiFeedback();
}

//==============================================================================
void LumoProcessor::startLocalServer()
{
    const juce::ScopedLock lock (serverLock);

    if (localServer != nullptr)
        return;

    auto server = std::make_unique<LocalServer> (*this);

    if (! bindServer (*server))
        return;

    serverError.clear();
    localServer = std::move (server);
    localServer->startThread();
    serverRunning = true;
}

// One attempt on a chosen port; the automatic range is tried in order until one binds.
bool LumoProcessor::bindServer (LocalServer& server)
{
    const auto chosenPort = obsPort.load();

    if (chosenPort > 0)
    {
        if (server.listenOn (chosenPort))
            return true;

        serverError = busyPortMessage (chosenPort);
        return false;
    }

    for (auto port = firstAutomaticPort; port <= lastAutomaticPort; ++port)
        if (server.listenOn (port))
            return true;

    serverError = automaticRangeMessage();
    return false;
}

void LumoProcessor::setObsPort (int port)
{
    if (port < firstChosenPort || port > lastChosenPort)
        port = 0;

    {
        const juce::ScopedLock lock (serverLock);

        if (port == obsPort && localServer != nullptr)
            return;

        obsPort = port;
        serverRunning = false;
        localServer.reset();
        serverError.clear();
    }

    startLocalServer();
}

int LumoProcessor::getObsPort() const noexcept { return obsPort; }

juce::String LumoProcessor::getObsUrl() const
{
    const juce::ScopedLock lock (serverLock);

    if (localServer == nullptr || localServer->getListeningPort() <= 0)
        return {};

    return "http://127.0.0.1:" + juce::String (localServer->getListeningPort()) + "/obs";
}

juce::String LumoProcessor::getServerError() const
{
    const juce::ScopedLock lock (serverLock);
    return serverError;
}

bool LumoProcessor::isObsConnected() const noexcept { return obsConnected; }

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new LumoProcessor();
}
