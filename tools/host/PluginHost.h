#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Loads a VST3 bundle by path through the VST3 interface, as a DAW does, and describes it.
    Call on the message thread. */
class PluginHost
{
public:
    struct Loaded
    {
        std::unique_ptr<juce::AudioPluginInstance> instance;
        juce::PluginDescription description;
        juce::String error;

        explicit operator bool() const noexcept { return instance != nullptr; }
    };

    static Loaded load (const juce::File& bundle, double sampleRate = 48000.0, int blockSize = 256);

    /** Identity, buses and parameters (with value texts) as a JSON-ready object. */
    static juce::var describe (const Loaded& loaded);

    /** The bus layouts a DAW may offer, each with whether the plug-in accepted it. */
    static juce::var tryLayouts (juce::AudioPluginInstance& instance);

    /** What every LUMO instance loaded from this bundle in this process reports about its
        server: an array of { port, url, problem: null or { code, port }, streaming }. Empty when
        the bundle is not loaded or does not offer the report. */
    static juce::var describeServers (const juce::File& bundle);

    /** What every LUMO instance of this process measures of its mix's loudness, each caught up
        with what it was given: an array of { momentary, shortTerm, integrated, range, truePeak,
        momentaryMax, shortTermMax (null where nothing was measured), counting }. */
    static juce::var describeLoudness (const juce::File& bundle);

    /** Makes every instance's figures since the reset count whatever its stream does, as a tool
        measuring a file wants. False when the bundle does not offer it. */
    static bool countLoudnessAlways (const juce::File& bundle, bool always);

    /** How every open LUMO window of this process is drawn: an array of { engine, softwareForced,
        direct2DCannotDraw: null, "" or why }. Empty when the bundle does not offer the report. */
    static juce::var describeWindows (const juce::File& bundle);

    /** Why an instance of describeServers has no server, worded as LUMO's window words it, in
        the language LUMO would choose here; empty when it reports no problem. */
    static juce::String serverProblemText (const juce::var& server);

    /** The plug-in's parameter with this name, as a host shows it; null when there is none. */
    static juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& plugin, const juce::String& name);

    /** A bus layout by its short name: main input and output, then the second input bus. */
    static juce::AudioProcessor::BusesLayout makeLayout (const juce::AudioChannelSet& input,
        const juce::AudioChannelSet& output,
        std::optional<juce::AudioChannelSet> talkback);
};
