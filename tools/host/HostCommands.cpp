#include "HostCommands.h"
#include "PluginHost.h"

#include <iostream>

namespace
{
    constexpr const char* usage =
        "usage: lumo-host <command> <path/to/LUMO.vst3> [options]\n"
        "  info                     identity, buses and parameters as JSON\n"
        "  layouts                  the bus layouts a DAW may offer, accepted or not, as JSON\n"
        "  process [--rate R] [--block N] [--seconds S]\n"
        "                           runs a generated programme through the plug-in and reports\n"
        "                           whether the host's output equals its input\n"
        "  state-roundtrip          saves the state, changes every parameter, restores it\n";

    int fail (const juce::String& message)
    {
        std::cerr << "lumo-host: " << message << std::endl;
        return 1;
    }

    void printJson (const juce::var& value)
    {
        std::cout << juce::JSON::toString (value, false).toStdString() << std::endl;
    }

    juce::String optionValue (const juce::StringArray& arguments, const juce::String& name, const juce::String& fallback)
    {
        const auto index = arguments.indexOf (name);
        return index >= 0 && index + 1 < arguments.size() ? arguments[index + 1] : fallback;
    }

    /** A recognisable programme: 440 Hz left, 660 Hz right, at -12 dBFS. */
    void fillProgramme (juce::AudioBuffer<float>& buffer, int channels, double sampleRate, juce::int64 firstSample)
    {
        for (int channel = 0; channel < channels; ++channel)
        {
            const auto frequency = channel == 0 ? 440.0 : 660.0;
            auto* samples = buffer.getWritePointer (channel);

            for (int i = 0; i < buffer.getNumSamples(); ++i)
                samples[i] = (float) (0.25 * std::sin (juce::MathConstants<double>::twoPi * frequency
                                                       * (double) (firstSample + i) / sampleRate));
        }
    }

    int processCommand (PluginHost::Loaded& loaded, const juce::StringArray& arguments)
    {
        const auto rate = optionValue (arguments, "--rate", "48000").getDoubleValue();
        const auto block = optionValue (arguments, "--block", "256").getIntValue();
        const auto seconds = optionValue (arguments, "--seconds", "1").getDoubleValue();

        if (rate <= 0.0 || block <= 0 || seconds <= 0.0)
            return fail ("--rate, --block and --seconds must be positive");

        auto& plugin = *loaded.instance;
        plugin.prepareToPlay (rate, block);

        const auto inputs = plugin.getTotalNumInputChannels();
        const auto outputs = plugin.getMainBusNumOutputChannels();
        juce::AudioBuffer<float> buffer (juce::jmax (inputs, plugin.getTotalNumOutputChannels()), block);
        juce::AudioBuffer<float> expected (outputs, block);
        juce::MidiBuffer midi;

        const auto blocks = (juce::int64) std::ceil (seconds * rate / block);
        float maxDifference = 0.0f;

        for (juce::int64 b = 0; b < blocks; ++b)
        {
            buffer.clear();
            fillProgramme (buffer, plugin.getMainBusNumInputChannels(), rate, b * block);
            expected.makeCopyOf (buffer, true);
            expected.setSize (outputs, block, true);
            midi.clear();
            plugin.processBlock (buffer, midi);

            for (int channel = 0; channel < outputs; ++channel)
                for (int i = 0; i < block; ++i)
                    maxDifference = juce::jmax (maxDifference, std::abs (buffer.getSample (channel, i) - expected.getSample (channel, i)));
        }

        plugin.releaseResources();

        auto* report = new juce::DynamicObject();
        report->setProperty ("blocks", blocks);
        report->setProperty ("maxDifference", maxDifference);
        report->setProperty ("passThrough", juce::exactlyEqual (maxDifference, 0.0f));
        printJson (report);
        return juce::exactlyEqual (maxDifference, 0.0f) ? 0 : 2;
    }

    int stateRoundTripCommand (PluginHost::Loaded& loaded)
    {
        auto& plugin = *loaded.instance;
        juce::MemoryBlock saved;
        plugin.getStateInformation (saved);

        juce::Array<float> before;
        for (auto* parameter : plugin.getParameters())
        {
            before.add (parameter->getValue());
            parameter->setValueNotifyingHost (1.0f - parameter->getValue());
        }

        plugin.setStateInformation (saved.getData(), (int) saved.getSize());

        bool restored = true;
        for (int i = 0; i < plugin.getParameters().size(); ++i)
            restored = restored && juce::exactlyEqual (plugin.getParameters()[i]->getValue(), before[i]);

        auto* report = new juce::DynamicObject();
        report->setProperty ("bytes", (int) saved.getSize());
        report->setProperty ("restored", restored);
        printJson (report);
        return restored ? 0 : 2;
    }
}

int runHostCommand (const juce::StringArray& arguments)
{
    if (arguments.size() < 2)
    {
        std::cerr << usage;
        return 64;
    }

    const auto command = arguments[0];
    const juce::File bundle = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[1]);

    auto loaded = PluginHost::load (bundle);
    if (! loaded)
        return fail (loaded.error);

    if (command == "info")
    {
        printJson (PluginHost::describe (loaded));
        return 0;
    }

    if (command == "layouts")
    {
        printJson (PluginHost::tryLayouts (*loaded.instance));
        return 0;
    }

    if (command == "process")
        return processCommand (loaded, arguments);

    if (command == "state-roundtrip")
        return stateRoundTripCommand (loaded);

    std::cerr << usage;
    return 64;
}
