#include "LumoProcessor.h"
#include "GainLaw.h"
#include "GlobalSettings.h"
#include "../common/Language.h"

namespace
{
    // Floors of the value texts; each parameter's gain uses the same floor.
    constexpr float programFloor = -1000.0f;
    constexpr float micFloor = -1000.0f;
    constexpr float tbdimFloor = -59.9f;
    constexpr float masterFloor = -99.0f;

    constexpr int timerIntervalMs = 33;
    constexpr int mixBufferMinimumSamples = 4096;
    constexpr double rampSeconds = 0.02;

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

    startTimer (timerIntervalMs);
}

LumoProcessor::~LumoProcessor()
{
    stopTimer();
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
    streamSampleRate = sampleRate;

    const auto mixSamples = juce::jmax (maximumExpectedSamplesPerBlock, mixBufferMinimumSamples);
    if (mixBuffer.getNumChannels() != 2 || mixBuffer.getNumSamples() != mixSamples)
        mixBuffer.setSize (2, mixSamples);

    resetGainRamps (sampleRate);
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

void LumoProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    // The host's output is the programme input, untouched: nothing is written to the buffer.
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
    state.setProperty ("obsPort", obsPort, nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void LumoProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName ("LUMO"))
        return;

    parameters.replaceState (juce::ValueTree::fromXml (*xml));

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
    settings->setValue (key, value);
    settings->saveIfNeeded();
}

void LumoProcessor::timerCallback()
{
    obsConnected = false;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new LumoProcessor();
}
