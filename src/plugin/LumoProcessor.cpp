/*
 * Joins the mix engine, the MIDI remote, the loudness meter and the server to the host. Each block
 * handles MIDI first, then gives the engine a view of the host's channels and the current
 * parameter values. A timer on the message thread refreshes the server's status, the meter's
 * counting and the MIDI traffic. Saved state is the parameter tree with the port and the loudness
 * target added, and a loaded one is checked before anything is applied. The server starts in
 * prepareToPlay, not in the constructor.
 */
#include "LumoProcessor.h"
#include "PluginStateCheck.h"
#include "../common/Language.h"
#include "../common/XmlTextCheck.h"
#include "../dsp/GainLaw.h"
#include "../editor/LumoEditor.h"
#include "../editor/shared/ThemePalette.h"

#include <cstring>

namespace lumo::plugin
{
    namespace
    {
        // About 30 ticks a second, so a controller move waits up to about 33 ms before it reaches
        // its parameter.
        constexpr int timerIntervalMs = 33;

        std::unique_ptr<juce::AudioParameterFloat> makeLevelParameter (const dsp::params::Level& level,
            juce::NormalisableRange<float> range)
        {
            // Copied so that the lambda, which lives as long as the parameter, keeps no reference
            // to level.
            const auto floor = level.floorDb;
            auto attributes = juce::AudioParameterFloatAttributes().withStringFromValueFunction (
                [floor] (float value, int)
                { return common::formatDb (value, floor); });

            // Hosts and saved states know a parameter by its ID, so changing one cuts existing
            // sessions and automation off from it. The 1 is JUCE's version hint.
            return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { level.id, 1 }, level.name, range,
                level.defaultDb, attributes);
        }

        std::unique_ptr<juce::AudioParameterFloat> makeLevelParameter (const dsp::params::Level& level)
        {
            return makeLevelParameter (level, { level.minimumDb, level.maximumDb, level.stepDb });
        }

        // The fader's travel is not linear in decibels, so the range gets its own conversions:
        // first from position to decibels, then back. They must stay inverses of each other, or a
        // value set and read back would shift the fader. The range's ends passed to the lambdas
        // are unused.
        juce::NormalisableRange<float> masterFaderRange()
        {
            using dsp::params::master;
            return { master.minimumDb, master.maximumDb,
                [] (float, float, float position)
                { return dsp::normalisedToMaster (position); },
                [] (float, float, float decibels)
                { return dsp::masterToNormalised (decibels); } };
        }

        std::unique_ptr<juce::AudioParameterBool> makeSwitchParameter (const dsp::params::Switch& function)
        {
            return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { function.id, 1 }, function.name, false);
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
        // These point to atomics owned by the parameter tree and stay valid when a state is
        // loaded. Looking them up once spares the audio thread a search by name on every block.
        programmeParam = parameters.getRawParameterValue (dsp::params::programme.id);
        micParam = parameters.getRawParameterValue (dsp::params::mic.id);
        tbdimParam = parameters.getRawParameterValue (dsp::params::tbdim.id);
        talkbackParam = parameters.getRawParameterValue (dsp::params::talkback.id);
        masterParam = parameters.getRawParameterValue (dsp::params::master.id);
        muteParam = parameters.getRawParameterValue (dsp::params::mute.id);

        // The windows' theme follows the settings of the instance made last, as it always has.
        editor::shared::themeIndex = settings.getTheme();
        midiRemote.onLoudnessReset = [this]
        { loudnessMeter.requestReset(); };
        // Started last, because the callback reads muteParam and uses the members set up above.
        startTimer (timerIntervalMs);
    }

    LumoProcessor::~LumoProcessor()
    {
        // The timer stops first, so that no tick refreshes the server during or after its stop.
        stopTimer();
        serverHost.stop();
    }

    juce::AudioProcessorValueTreeState::ParameterLayout LumoProcessor::createParameterLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        // Hosts list the parameters in the order they are added here.
        layout.add (makeLevelParameter (dsp::params::programme));
        layout.add (makeLevelParameter (dsp::params::mic));
        layout.add (makeLevelParameter (dsp::params::tbdim));
        layout.add (makeSwitchParameter (dsp::params::talkback));
        layout.add (makeLevelParameter (dsp::params::master, masterFaderRange()));
        layout.add (makeSwitchParameter (dsp::params::mute));
        return layout;
    }

    //==============================================================================
    const juce::String LumoProcessor::getName() const { return "LUMO"; }

    void LumoProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
    {
        mixEngine.prepare (sampleRate, maximumExpectedSamplesPerBlock, readLevels());
        midiRemote.resendAll();
        // A host may prepare again, for instance after a change of sample rate or block size, so
        // this can be reached while the server is already running.
        serverHost.start();
    }

    // The server keeps running when playback stops; the destructor stops it.
    void LumoProcessor::releaseResources() {}

    // The host's output is the programme input, untouched: nothing here writes to `buffer`.
    void LumoProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
    {
        // A control move found here changes its parameter from the timer, so it is heard in a
        // later block, not in this one.
        midiRemote.handleInput (midi);
        const auto realTime = ! isNonRealtime();
        // In an offline render the third argument is false even while the server runs.
        mixEngine.process (inputOf (buffer), readLevels(), serverHost.isRunning() && realTime, realTime);
    }

    dsp::MixLevels LumoProcessor::readLevels() const noexcept
    {
        // The fields are filled by position. A switch's raw value is a float of 0 or 1, hence the
        // comparison with 0.5.
        return { programmeParam->load(), micParam->load(), tbdimParam->load(), talkbackParam->load() > 0.5f,
            masterParam->load(), muteParam->load() > 0.5f };
    }

    // The buses' channels straight from the host's buffer (getBusBuffer's view, without building
    // one for each bus on every block).
    dsp::MixInput LumoProcessor::inputOf (const juce::AudioBuffer<float>& buffer) const noexcept
    {
        dsp::MixInput input;
        input.numSamples = buffer.getNumSamples();

        const auto mainChannels = getChannelCountOfBus (true, 0);
        // Without a main input only the block's length is filled in, and the other fields keep
        // what MixInput starts with.
        if (mainChannels == 0)
            return input;

        auto channel = [&] (int bus, int index)
        {
            // The host's buffer holds the buses one after the other: with a stereo main input, the
            // talkback bus's channel 0 is buffer channel 2.
            return buffer.getReadPointer (getChannelIndexInProcessBlockBuffer (true, bus, index));
        };

        input.programmeLeft = channel (0, 0);
        // A mono programme gives both sides the same channel.
        input.programmeRight = channel (0, mainChannels > 1 ? 1 : 0);
        // A talkback bus that is switched off has 0 channels, so it counts as no microphone, just
        // like a missing one.
        input.micChannels = getBusCount (true) > 1 ? juce::jmin (2, getChannelCountOfBus (true, 1)) : 0;
        for (int index = 0; index < input.micChannels; ++index)
            input.mic[index] = channel (1, index);

        return input;
    }

    bool LumoProcessor::acceptsMidi() const { return true; }
    bool LumoProcessor::producesMidi() const { return true; }
    double LumoProcessor::getTailLengthSeconds() const { return 0.0; }

    juce::AudioProcessorEditor* LumoProcessor::createEditor() { return new editor::LumoEditor (editorParts()); }
    bool LumoProcessor::hasEditor() const { return true; }

    editor::EditorParts LumoProcessor::editorParts() noexcept
    {
        return { parameters, mixEngine, loudnessMeter, serverHost, midiRemote, settings };
    }

    // One program only. It carries a name because hosts list it and VST3 validators
    // reject a program without one.
    int LumoProcessor::getNumPrograms() { return 1; }
    int LumoProcessor::getCurrentProgram() { return 0; }
    void LumoProcessor::setCurrentProgram (int) {}
    const juce::String LumoProcessor::getProgramName (int) { return "Default"; }
    void LumoProcessor::changeProgramName (int, const juce::String&) {}

    void LumoProcessor::getStateInformation (juce::MemoryBlock& destData)
    {
        // A copy, so the properties added below leave the live tree alone. setStateInformation
        // reads the port and the target back under the same names, which must therefore match.
        auto state = parameters.copyState();
        state.setProperty ("talkback", false, nullptr);
        state.setProperty ("obsPort", serverHost.getPort(), nullptr);
        state.setProperty ("loudnessTarget", loudnessMeter.getTarget(), nullptr);

        if (auto xml = state.createXml())
            copyXmlToBinary (*xml, destData);
    }

    // The framework's wrapper: "VC2!", a little-endian text length, the text. Only text of the kind
    // this plug-in writes reaches the framework's XML reader (see isPlainXmlText), and none far
    // longer than it writes (well under a kilobyte).
    static bool holdsReadableText (const void* data, int sizeInBytes)
    {
        constexpr int longestStateText = 64 * 1024;
        const auto* bytes = static_cast<const char*> (data);

        // The header takes 8 bytes, so a block of 8 or fewer holds no text.
        if (data == nullptr || sizeInBytes <= 8 || std::memcmp (bytes, "VC2!", 4) != 0)
            return false;

        // The length in the header is capped by the bytes present: 500 claimed in a block of 108
        // checks 100. One with its top bit set turns negative and fails the test below.
        const auto length = juce::jmin (sizeInBytes - 8, (int) juce::ByteOrder::littleEndianInt (bytes + 4));
        return length > 0 && length <= longestStateText && common::isPlainXmlText (bytes + 8, (size_t) length);
    }

    void LumoProcessor::setStateInformation (const void* data, int sizeInBytes)
    {
        // Returning here, or at either check below, leaves the current state as it was.
        if (! holdsReadableText (data, sizeInBytes))
            return;

        auto xml = getXmlFromBinary (data, sizeInBytes);

        // The tag is the tree type given to the parameters in the constructor; renaming it there
        // would turn away saved states.
        if (xml == nullptr || ! xml->hasTagName ("LUMO"))
            return;

        // A number the framework's reader cannot take safely makes the whole state foreign.
        const auto state = juce::ValueTree::fromXml (*xml);
        if (! hasPlainNumbers (state))
            return;

        // A state without a port gives 0, which is passed on like any other port that differs from
        // the current one.
        const auto loadedPort = (int) state.getProperty ("obsPort", 0);
        loudnessMeter.setTarget ((int) state.getProperty ("loudnessTarget", 0));
        parameters.replaceState (state);

        // An unchanged port leaves the server alone.
        if (loadedPort != serverHost.getPort())
            serverHost.setPort (loadedPort);

        midiRemote.resendAll();

        // This must follow replaceState, which may have brought talkback back switched on; a
        // loaded session thus starts with it off, and the host is told.
        if (auto* talkback = parameters.getParameter ("talkback"))
            talkback->setValueNotifyingHost (0.0f);
    }

    bool LumoProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
    {
        const auto mainOutput = layouts.getMainOutputChannelSet();

        // Input and output must match, because the programme passes through the same buffer
        // unchanged and nothing here would convert stereo to mono.
        if (! isMonoOrStereo (mainOutput) || layouts.getMainInputChannelSet() != mainOutput)
            return false;

        // The talkback bus may be absent or disabled; otherwise it has one or two channels, the
        // most that inputOf reads.
        if (layouts.inputBuses.size() > 1)
        {
            const auto& talkback = layouts.inputBuses.getReference (1);
            return talkback.isDisabled() || isMonoOrStereo (talkback);
        }

        return true;
    }

    //==============================================================================
    void LumoProcessor::timerCallback()
    {
        // The status is refreshed before the lines below read the connection and the air state. A
        // mute pressed on the controller is applied by the last line, so it reaches this call on
        // the next tick.
        serverHost.refreshStatus (muteParam->load() >= 0.5f);
        loudnessMeter.setCounting (serverHost.isConnected());
        midiRemote.update (mixEngine.isTalkActive(), serverHost.getAir().playsWithoutRecentCut);
    }

} // namespace lumo::plugin

// JUCE's plug-in wrappers call this for each new instance, and the caller takes ownership of it.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new lumo::plugin::LumoProcessor();
}
