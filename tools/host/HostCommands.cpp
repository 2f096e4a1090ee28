#include "HostCommands.h"
#include "EditorCommand.h"
#include "EditorWindow.h"
#include "PluginHost.h"
#include "PortHolder.h"
#include "RealTimePlayer.h"
#if LUMO_HOST_SOAK
#include "SoakRun.h"
#endif

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <csignal>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace
{
    constexpr const char* usage =
        "usage: lumo-host <command> <path/to/LUMO.vst3> [options]\n"
        "  info                     identity, buses and parameters as JSON\n"
        "  layouts                  the bus layouts a DAW may offer, accepted or not, as JSON\n"
        "  process [--rate R] [--block N] [--seconds S]\n"
        "                           runs a generated programme through the plug-in and reports\n"
        "                           whether the host's output equals its input\n"
        "  loudness FILE            plays a WAV or AIFF file through the plug-in, faster than real\n"
        "                           time and every level at its default, and prints the loudness\n"
        "                           of the mix it sends OBS as JSON: momentaryMax, shortTermMax,\n"
        "                           integrated (LUFS), range (LU) and truePeak (dBTP)\n"
        "  state-roundtrip          saves the state, changes every parameter, loads the state and\n"
        "                           reports whether each parameter came back (talkback: off)\n"
        "  play [--rate R] [--block N] [--programme FILE] [--mic FILE] [--talk] [--seconds S] [--editor]\n"
        "       [--port P] [--commands]\n"
        "                           plays the programme (a WAV or AIFF file, or a built-in chime)\n"
        "                           through the plug-in in real time and serves OBS until Ctrl-C;\n"
        "                           --mic feeds the Talkback bus, --talk holds talkback on;\n"
        "                           --test-signal ramp plays frames that tell their own index\n"
        "                           and prints the Unix time at which frame 0 was due;\n"
        "                           --port loads a project state holding that port (0: automatic);\n"
        "                           --commands reads lines on standard input: \"port P\" loads a\n"
        "                           state with another port, \"reload\" replaces the instance by a\n"
        "                           new one with its state, as a DAW reloading the project; each\n"
        "                           answers with the OBS address or the server's error; \"status\"\n"
        "                           prints \"Servers: \" and what lumo_describe_servers says\n"
        "  editor [--theme 0|1|2] [--lang fr|en] [--collapsed] [--setting KEY=VALUE]... [--host-scale S]\n"
        "         [--howto] [--click X,Y]... [--hold X,Y] [--key NAME]... [--screenshot FILE.png] [--seconds S]\n"
        "                           opens the plug-in's editor in a window (--host-scale: as a host\n"
        "                           on a display scaled by S does); with --screenshot, saves what it\n"
        "                           shows once painted (after the clicks and keys) and exits; each\n"
        "                           --screenshot but the last is taken where it stands among them;\n"
        "                           it prints how the window draws (Drawing:); with\n"
        "                           --end-leaving-instance, after the clicks and keys it ends the\n"
        "                           process at once, leaving the window open and the plug-in\n"
        "                           loaded, as a host that exits without unloading its plug-ins\n"
        "                           play takes --editor and these options too\n"
        "  listen <port> [--any] [--reuse] [--seconds S]\n"
        "                           another program's listener on 127.0.0.1 (or every address),\n"
        "                           with address reuse if asked: reports whether the bind and\n"
        "                           listen succeeded (and the system's error) as JSON, then holds\n"
        "                           the port S seconds (default 0); needs no bundle\n"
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
    void fillProgramme (juce::AudioBuffer<float>& buffer, int channels, double sampleRate, juce::int64 firstSample)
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

    /** The file through the plug-in in blocks, as a host that plays it back faster than real
        time would; the meter is caught up every quarter of a second of audio, so its ring, which
        holds under three seconds, never overflows. */
    int loudnessCommand (PluginHost::Loaded& loaded, const juce::File& bundle, const juce::StringArray& arguments)
    {
        if (arguments.size() < 3)
            return fail ("loudness needs a WAV or AIFF file");

        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[2]);
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        if (reader == nullptr)
            return fail ("cannot read " + file.getFullPathName() + " as WAV or AIFF");

        constexpr int block = 512;
        auto& plugin = *loaded.instance;
        plugin.setNonRealtime (false);
        plugin.prepareToPlay (reader->sampleRate, block);
        if (! PluginHost::countLoudnessAlways (bundle, true))
            return fail ("this plug-in measures no loudness");

        const auto channels = (int) reader->numChannels;
        juce::AudioBuffer<float> fileBlock (juce::jmax (1, channels), block);
        juce::AudioBuffer<float> buffer (juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), block);
        juce::MidiBuffer midi;
        const auto catchUpEvery = (juce::int64) (reader->sampleRate / 4.0);
        juce::int64 sinceCatchUp = 0;

        for (juce::int64 position = 0; position < reader->lengthInSamples; position += block)
        {
            const auto count = (int) juce::jmin ((juce::int64) block, reader->lengthInSamples - position);
            reader->read (&fileBlock, 0, count, position, true, true);
            buffer.setSize (buffer.getNumChannels(), count, false, false, true);
            buffer.clear();
            for (int channel = 0; channel < plugin.getMainBusNumInputChannels(); ++channel)
                buffer.copyFrom (channel, 0, fileBlock, juce::jmin (channel, channels - 1), 0, count);
            midi.clear();
            plugin.processBlock (buffer, midi);

            if ((sinceCatchUp += count) >= catchUpEvery)
            {
                PluginHost::describeLoudness (bundle);
                sinceCatchUp = 0;
            }
        }

        const auto meters = PluginHost::describeLoudness (bundle);
        plugin.releaseResources();
        if (! meters.isArray() || meters.size() == 0)
            return fail ("the plug-in reported no loudness");

        const auto& figures = meters[meters.size() - 1];
        auto* report = new juce::DynamicObject();
        for (const auto* name : { "momentaryMax", "shortTermMax", "integrated", "range", "truePeak" })
            report->setProperty (name, figures[name]);
        printJson (report);
        return 0;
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

    void printObsInstructions (const juce::String& url, double rate, int block, const LoopedSignal& programme)
    {
        std::cout << "LUMO is playing " << programme.describe() << " at " << rate << " Hz in blocks of " << block << ".\n"
                  << "OBS address: " << url << "\n\n"
                  << "In OBS: Sources > + > Browser, URL " << url << ", tick \"Control audio via OBS\",\n"
                  << "then raise the source in the audio mixer.\n"
                  << "In any Chromium-based browser: open " << url << "?vu=1 and click the page once to hear it.\n"
                  << "Press Ctrl-C to stop." << std::endl;
    }

    /** The plug-in component's own state inside the host's state for it. */
    juce::MemoryBlock componentState (juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock hostState;
        plugin.getStateInformation (hostState);
        juce::MemoryBlock bytes;
        if (auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
            bytes.fromBase64Encoding (head->getChildElementAllSubText ("IComponent", {}));
        return bytes;
    }

    /** Gives the instance a saved state that holds this port, as a DAW loading such a project
        does; everything else in the state stays as it is. */
    void loadStateWithPort (juce::AudioPluginInstance& plugin, int port)
    {
        const auto component = componentState (plugin);
        auto xml = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
        if (xml == nullptr)
            return;

        xml->setAttribute ("obsPort", port);
        juce::MemoryBlock changed;
        juce::AudioProcessor::copyXmlToBinary (*xml, changed);

        juce::XmlElement head ("VST3PluginState");
        head.createNewChildElement ("IComponent")->addTextElement (changed.toBase64Encoding());
        juce::MemoryBlock hostState;
        juce::AudioProcessor::copyXmlToBinary (head, hostState);
        plugin.setStateInformation (hostState.getData(), (int) hostState.getSize());
    }

    /** Lines on standard input, read on a thread of their own so that playing never waits for
        them. The thread outlives this object if it must: it blocks in the read until the input
        ends. */
    class InputLines
    {
    public:
        InputLines()
        {
            std::thread ([shared = queue]
                {
                std::string line;
                while (std::getline (std::cin, line))
                {
                    const std::lock_guard<std::mutex> lock (shared->mutex);
                    shared->lines.push_back (line);
                } })
                .detach();
        }

        std::optional<juce::String> next()
        {
            const std::lock_guard<std::mutex> lock (queue->mutex);
            if (queue->lines.empty())
                return std::nullopt;

            const auto line = juce::String (queue->lines.front()).trim();
            queue->lines.pop_front();
            return line;
        }

    private:
        struct Queue
        {
            std::mutex mutex;
            std::deque<std::string> lines;
        };

        std::shared_ptr<Queue> queue = std::make_shared<Queue>();
    };

    /** One line saying where OBS finds the instance's page now, or why it cannot. */
    void printServerState (const juce::File& bundle)
    {
        const auto servers = PluginHost::describeServers (bundle);
        const auto url = servers[0]["url"].toString();
        if (url.isNotEmpty())
            std::cout << "OBS address: " << url << std::endl;
        else
            std::cout << "Server error: " << PluginHost::serverProblemText (servers[0]) << std::endl;
    }

    int listenCommand (const juce::StringArray& arguments)
    {
        PortHolder::Options options;
        options.port = arguments[1].getIntValue();
        options.everyAddress = arguments.contains ("--any");
        options.reuseAddress = arguments.contains ("--reuse");
        const auto seconds = optionValue (arguments, "--seconds", "0").getDoubleValue();

        if (options.port <= 0 || options.port > 65535 || seconds < 0.0)
            return fail ("listen needs a port from 1 to 65535 and --seconds not negative");

        const PortHolder holder (options);
        auto* report = new juce::DynamicObject();
        report->setProperty ("listening", holder.isListening());
        report->setProperty ("error", holder.getError());
        std::cout << juce::JSON::toString (juce::var (report), true).toStdString() << std::endl; // one line, read while it holds

        if (holder.isListening())
            juce::Thread::sleep ((int) (seconds * 1000.0));

        return holder.isListening() ? 0 : 3;
    }

    /** What a DAW's track holds while it plays: the instance, and the thread that drives it at a
        sound card's pace. */
    struct PlayingInstance
    {
        PluginHost::Loaded loaded;
        std::unique_ptr<RealTimePlayer> player;
    };

    struct PlaySettings
    {
        double rate = 48000.0;
        int block = 256;
        bool talk = false;
        std::optional<int> port;
        std::optional<LoopedSignal> microphone;
    };

    /** Loads the plug-in with a stereo programme (and the microphone's bus when there is one) and
        gives it this state, or the chosen port; prepared and playing on success, else the error. */
    juce::String startPlaying (PlayingInstance& playing, const juce::File& bundle, const PlaySettings& settings,
        const LoopedSignal& programme, const juce::MemoryBlock* state)
    {
        playing.loaded = PluginHost::load (bundle, settings.rate, settings.block);
        if (! playing.loaded)
            return playing.loaded.error;

        auto& plugin = *playing.loaded.instance;
        const auto& microphone = settings.microphone;
        const auto talkback = microphone.has_value() ? juce::AudioChannelSet::canonicalChannelSet (juce::jmin (2, microphone->getNumChannels()))
                                                     : juce::AudioChannelSet::disabled();

        if (! plugin.setBusesLayout (PluginHost::makeLayout (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), talkback)))
            return "the plug-in refused a stereo programme with this microphone";

        if (state != nullptr)
            plugin.setStateInformation (state->getData(), (int) state->getSize());
        else if (settings.port.has_value())
            loadStateWithPort (plugin, *settings.port);

        if (settings.talk)
            if (auto* talk = PluginHost::findParameter (plugin, "Talkback"))
                talk->setValueNotifyingHost (1.0f);

        plugin.prepareToPlay (settings.rate, settings.block);
        playing.player = std::make_unique<RealTimePlayer> (plugin, settings.rate, settings.block, programme, settings.microphone);
        playing.player->start();
        return {};
    }

    void stopPlaying (PlayingInstance& playing)
    {
        if (playing.player != nullptr)
            playing.player->stop();
        playing.player.reset();

        if (playing.loaded)
            playing.loaded.instance->releaseResources();
        playing.loaded = {};
    }

    /** "port P" and "reload" from standard input, as a user choosing a port and a DAW reloading
        the project do; false for a line that is neither. */
    bool runPlayCommand (const juce::String& line, PlayingInstance& playing, const juce::File& bundle,
        const PlaySettings& settings, const LoopedSignal& programme)
    {
        if (line.startsWith ("port "))
        {
            loadStateWithPort (*playing.loaded.instance, line.fromFirstOccurrenceOf (" ", false, false).getIntValue());
            return true;
        }

        if (line != "reload")
            return false;

        juce::MemoryBlock state;
        playing.loaded.instance->getStateInformation (state);
        stopPlaying (playing);

        if (const auto error = startPlaying (playing, bundle, settings, programme, &state); error.isNotEmpty())
            std::cerr << "lumo-host: " << error << std::endl;
        return true;
    }

    int playCommand (const juce::File& bundle, const juce::StringArray& arguments)
    {
        PlaySettings settings;
        settings.rate = optionValue (arguments, "--rate", "48000").getDoubleValue();
        settings.block = optionValue (arguments, "--block", "256").getIntValue();
        settings.talk = arguments.contains ("--talk");
        const auto seconds = optionValue (arguments, "--seconds", "0").getDoubleValue();

        if (settings.rate < 8000.0 || settings.rate > 384000.0 || settings.block <= 0 || settings.block > 8192 || seconds < 0.0)
            return fail ("--rate must be 8000 to 384000, --block 1 to 8192, --seconds not negative");

        if (arguments.contains ("--port"))
            settings.port = optionValue (arguments, "--port", "0").getIntValue();

        juce::String error;
        auto programmeFile = loadSignal (arguments, "--programme", settings.rate, error);
        if (error.isNotEmpty())
            return fail (error);

        settings.microphone = loadSignal (arguments, "--mic", settings.rate, error);
        if (error.isNotEmpty())
            return fail (error);

        const auto withEditor = arguments.contains ("--editor");
        if (withEditor)
            if (const auto setUp = EditorWindow::prepareFor (arguments); setUp.isNotEmpty())
                return fail (setUp);

        const auto ramp = ! programmeFile.has_value() && optionValue (arguments, "--test-signal", {}) == "ramp";
        const auto programmeSignal = programmeFile.has_value() ? std::move (*programmeFile)
            : ramp                                             ? LoopedSignal::indexRamp()
                                                               : LoopedSignal::chime (settings.rate);

        PlayingInstance playing;
        if (const auto failure = startPlaying (playing, bundle, settings, programmeSignal, nullptr); failure.isNotEmpty())
        {
            stopPlaying (playing);
            return fail (failure);
        }

        const auto servers = PluginHost::describeServers (bundle);
        const auto url = servers[0]["url"].toString();

        if (url.isEmpty())
        {
            stopPlaying (playing);
            const auto reason = PluginHost::serverProblemText (servers[0]);
            return fail (reason.isNotEmpty() ? reason : "the plug-in did not start its server");
        }

        printObsInstructions (url, settings.rate, settings.block, programmeSignal);

        // What a test needs to time each frame from the moment it entered the plug-in.
        if (ramp)
            std::cout << "Ramp frame 0 due at Unix time " << juce::String (playing.player->getStartUnixMs(), 3)
                      << " ms, then one block every " << settings.block << " frames." << std::endl;

        std::signal (SIGINT, requestStop);
        std::signal (SIGTERM, requestStop);

        std::unique_ptr<EditorWindow> window;
        if (withEditor)
        {
            window = std::make_unique<EditorWindow> (*playing.loaded.instance);
            if (! arguments.contains ("--screenshot")) // else the script runs at the end, before the shot
                window->runScript (arguments); // its clicks and keys: a page to open while it plays
            std::cout << window->describe() << std::endl;
        }

        std::optional<InputLines> input;
        if (arguments.contains ("--commands"))
            input.emplace();

        const auto started = juce::Time::getMillisecondCounterHiRes();
        while (! stopRequested && (seconds <= 0.0 || juce::Time::getMillisecondCounterHiRes() - started < seconds * 1000.0))
        {
            if (window != nullptr)
                window->pump (20);
            else
                juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

            while (const auto line = input.has_value() ? input->next() : std::nullopt)
            {
                if (*line == "status")
                {
                    std::cout << "Servers: " << juce::JSON::toString (PluginHost::describeServers (bundle), true) << std::endl;
                    continue;
                }

                const auto reloading = *line == "reload";
                if (reloading)
                    window.reset();

                if (runPlayCommand (*line, playing, bundle, settings, programmeSignal))
                    printServerState (bundle);
                else
                    std::cerr << "lumo-host: unknown command: " << line->toStdString() << std::endl;

                if (reloading && withEditor && playing.loaded)
                    window = std::make_unique<EditorWindow> (*playing.loaded.instance);
            }
        }

        auto shot = window != nullptr && arguments.contains ("--screenshot") ? window->runScript (arguments) : juce::String();
        if (window != nullptr)
            std::cout << "Drawing: " << juce::JSON::toString (PluginHost::describeWindows (bundle), true) << std::endl;
        window.reset();
        stopPlaying (playing);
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

    if (command == "listen")
        return listenCommand (arguments);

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

    if (command == "loudness")
        return loudnessCommand (loaded, bundle, arguments);

    if (command == "state-roundtrip")
        return stateRoundTripCommand (loaded);

    std::cerr << usage;
    return 64;
}
