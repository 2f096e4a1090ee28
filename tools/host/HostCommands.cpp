#include "HostCommands.h"
#include "EditorCommand.h"
#include "EditorWindow.h"
#include "PluginHost.h"
#include "RealTimePlayer.h"
#if LUMO_HOST_SOAK
#include "SoakRun.h"
#endif

#include <atomic>
#include <csignal>
#include <iostream>
#include <optional>

namespace
{
    constexpr const char* usage =
        "usage: lumo-host <command> <path/to/LUMO.vst3> [options]\n"
        "  info                     identity, buses and parameters as JSON\n"
        "  layouts                  the bus layouts a DAW may offer, accepted or not, as JSON\n"
        "  process [--rate R] [--block N] [--seconds S]\n"
        "                           runs a generated programme through the plug-in and reports\n"
        "                           whether the host's output equals its input\n"
        "  state-roundtrip          saves the state, changes every parameter, loads the state and\n"
        "                           reports whether each parameter came back (talkback: off)\n"
        "  play [--rate R] [--block N] [--programme FILE] [--mic FILE] [--talk] [--seconds S] [--editor]\n"
        "                           plays the programme (a WAV or AIFF file, or a built-in chime)\n"
        "                           through the plug-in in real time and serves OBS until Ctrl-C;\n"
        "                           --mic feeds the Talkback bus, --talk holds talkback on;\n"
        "                           --test-signal ramp plays frames that tell their own index\n"
        "                           and prints the Unix time at which frame 0 was due\n"
        "  editor [--theme 0|1|2] [--lang fr|en] [--collapsed] [--setting KEY=VALUE]... [--howto] [--click X,Y]...\n"
        "         [--screenshot FILE.png] [--seconds S]\n"
        "                           opens the plug-in's editor in a window; with --screenshot,\n"
        "                           saves what it shows once painted (after the clicks) and exits;\n"
        "                           play takes --editor and these options too\n"
        "  soak [--seconds S] [--without-hostile-clients]\n"
        "                           plays in real time under hostile clients, re-preparations and\n"
        "                           state loads for S seconds (default 60), then reports; without\n"
        "                           hostile clients, the page is only asked for every 2 s\n";

    std::atomic<bool> stopRequested { false };

    extern "C" void requestStop (int) { stopRequested = true; }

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
    void fillProgram (juce::AudioBuffer<float>& buffer, int channels, double sampleRate, juce::int64 firstSample)
    {
        for (int channel = 0; channel < channels; ++channel)
        {
            const auto frequency = channel == 0 ? 440.0 : 660.0;
            auto* samples = buffer.getWritePointer (channel);

            for (int i = 0; i < buffer.getNumSamples(); ++i)
                samples[i] = (float) (0.25 * std::sin (juce::MathConstants<double>::twoPi * frequency * (double) (firstSample + i) / sampleRate));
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
            fillProgram (buffer, plugin.getMainBusNumInputChannels(), rate, b * block);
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

    // What a saved state must bring back for one parameter: talkback always comes back off;
    // the bypass belongs to the host, which saves it on its own.
    std::optional<float> expectedAfterLoad (juce::AudioProcessorParameter& parameter, float saved)
    {
        const auto name = parameter.getName (64);
        if (name == "Bypass")
            return std::nullopt;
        return name == "Talkback" ? 0.0f : saved;
    }

    int stateRoundTripCommand (PluginHost::Loaded& loaded)
    {
        auto& plugin = *loaded.instance;
        juce::Array<juce::AudioProcessorParameter*> parameters;
        for (auto* parameter : plugin.getParameters())
        {
            if (! parameter->isAutomatable())
                continue;
            parameters.add (parameter);
            if (parameter->getName (64) == "Talkback")
                parameter->setValueNotifyingHost (1.0f); // on when saved, off when loaded
        }
        juce::MemoryBlock saved;
        plugin.getStateInformation (saved);

        juce::Array<float> before;
        for (auto* parameter : parameters)
        {
            before.add (parameter->getValue());
            parameter->setValueNotifyingHost (parameter->getValue() > 0.5f ? 0.0f : 1.0f);
        }

        plugin.setStateInformation (saved.getData(), (int) saved.getSize());

        bool restored = true;
        juce::StringArray wrong;
        for (int i = 0; i < parameters.size(); ++i)
        {
            const auto expected = expectedAfterLoad (*parameters[i], before[i]);
            if (expected && ! juce::exactlyEqual (parameters[i]->getValue(), *expected))
            {
                restored = false;
                wrong.add (parameters[i]->getName (64));
            }
        }

        auto* report = new juce::DynamicObject();
        report->setProperty ("bytes", (int) saved.getSize());
        report->setProperty ("restored", restored);
        report->setProperty ("notRestored", wrong.joinIntoString (", "));
        printJson (report);
        return restored ? 0 : 2;
    }

    std::optional<LoopedSignal> loadSignal (const juce::StringArray& arguments, const char* option, double rate,
        juce::String& error)
    {
        const auto path = optionValue (arguments, option, {});
        if (path.isEmpty())
            return std::nullopt;

        return LoopedSignal::fromFile (juce::File::getCurrentWorkingDirectory().getChildFile (path), rate, error);
    }

    void printObsInstructions (const juce::String& url, double rate, int block, const LoopedSignal& program)
    {
        std::cout << "LUMO is playing " << program.describe() << " at " << rate << " Hz in blocks of " << block << ".\n"
                  << "OBS address: " << url << "\n\n"
                  << "In OBS: Sources > + > Browser, URL " << url << ", tick \"Control audio via OBS\",\n"
                  << "then raise the source in the audio mixer.\n"
                  << "In any Chromium-based browser: open " << url << "?vu=1 and click the page once to hear it.\n"
                  << "Press Ctrl-C to stop." << std::endl;
    }

    int playCommand (const juce::File& bundle, const juce::StringArray& arguments)
    {
        const auto rate = optionValue (arguments, "--rate", "48000").getDoubleValue();
        const auto block = optionValue (arguments, "--block", "256").getIntValue();
        const auto seconds = optionValue (arguments, "--seconds", "0").getDoubleValue();

        if (rate < 8000.0 || rate > 384000.0 || block <= 0 || block > 8192 || seconds < 0.0)
            return fail ("--rate must be 8000 to 384000, --block 1 to 8192, --seconds not negative");

        juce::String error;
        auto program = loadSignal (arguments, "--programme", rate, error);
        if (error.isNotEmpty())
            return fail (error);

        auto microphone = loadSignal (arguments, "--mic", rate, error);
        if (error.isNotEmpty())
            return fail (error);

        const auto withEditor = arguments.contains ("--editor");
        if (withEditor)
            if (const auto setUp = EditorWindow::prepareFor (arguments); setUp.isNotEmpty())
                return fail (setUp);

        auto loaded = PluginHost::load (bundle, rate, block);
        if (! loaded)
            return fail (loaded.error);

        auto& plugin = *loaded.instance;
        const auto talkback = microphone.has_value() ? juce::AudioChannelSet::canonicalChannelSet (juce::jmin (2, microphone->getNumChannels()))
                                                     : juce::AudioChannelSet::disabled();

        if (! plugin.setBusesLayout (PluginHost::makeLayout (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), talkback)))
            return fail ("the plug-in refused a stereo programme with this microphone");

        if (arguments.contains ("--talk"))
            if (auto* talk = PluginHost::findParameter (plugin, "Talkback"))
                talk->setValueNotifyingHost (1.0f);

        plugin.prepareToPlay (rate, block);

        const auto servers = PluginHost::describeServers (bundle);
        const auto url = servers[0]["url"].toString();

        if (url.isEmpty())
        {
            plugin.releaseResources();
            const auto reason = servers[0]["error"].toString();
            return fail (reason.isNotEmpty() ? reason : "the plug-in did not start its server");
        }

        const auto ramp = ! program.has_value() && optionValue (arguments, "--test-signal", {}) == "ramp";
        const auto programSignal = program.has_value() ? std::move (*program)
            : ramp                                     ? LoopedSignal::indexRamp()
                                                       : LoopedSignal::chime (rate);
        printObsInstructions (url, rate, block, programSignal);

        std::signal (SIGINT, requestStop);
        std::signal (SIGTERM, requestStop);

        RealTimePlayer player (plugin, rate, block, programSignal, std::move (microphone));
        player.start();

        // What a test needs to time each frame from the moment it entered the plug-in.
        if (ramp)
            std::cout << "Ramp frame 0 due at Unix time " << juce::String (player.getStartUnixMs(), 3) << " ms, then one block every "
                      << block << " frames." << std::endl;

        std::unique_ptr<EditorWindow> window;
        if (withEditor)
        {
            window = std::make_unique<EditorWindow> (plugin);
            std::cout << window->describe() << std::endl;
        }

        const auto started = juce::Time::getMillisecondCounterHiRes();
        while (! stopRequested && (seconds <= 0.0 || juce::Time::getMillisecondCounterHiRes() - started < seconds * 1000.0))
        {
            if (window != nullptr)
                window->pump (20);
            else
                juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        }

        auto shot = window != nullptr && arguments.contains ("--screenshot") ? window->runScript (arguments) : juce::String();
        window.reset();
        player.stop();
        plugin.releaseResources();
        std::cout << "Stopped." << std::endl;
        return shot.isEmpty() ? 0 : fail (shot);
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

    if (command == "play")
        return playCommand (bundle, arguments);

    if (command == "editor")
        return runEditorCommand (bundle, arguments);

#if LUMO_HOST_SOAK
    if (command == "soak")
        return runSoak (bundle, optionValue (arguments, "--seconds", "60").getDoubleValue(),
            ! arguments.contains ("--without-hostile-clients"));
#endif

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
