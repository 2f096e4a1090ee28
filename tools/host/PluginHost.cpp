#include "PluginHost.h"
#include "common/Language.h"
#include "editor/shared/Texts.h"

#if JUCE_WINDOWS
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace
{
    juce::var describeBus (const juce::AudioProcessor::Bus& bus, bool isInput)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("name", bus.getName());
        object->setProperty ("direction", isInput ? "input" : "output");
        object->setProperty ("channels", bus.getDefaultLayout().getDescription());
        object->setProperty ("enabled", bus.isEnabledByDefault());
        return object;
    }

    juce::var describeParameter (juce::AudioProcessorParameter& parameter)
    {
        auto* object = new juce::DynamicObject();
        const auto defaultValue = parameter.getDefaultValue();
        object->setProperty ("name", parameter.getName (256));
        object->setProperty ("default", defaultValue);
        object->setProperty ("defaultText", parameter.getText (defaultValue, 256));
        object->setProperty ("steps", parameter.getNumSteps());
        object->setProperty ("automatable", parameter.isAutomatable());

        juce::Array<juce::var> texts;
        for (auto position : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
            texts.add (parameter.getText (position, 256));
        object->setProperty ("textsAtQuarters", texts);
        return object;
    }

    using DescribeServers = int (*) (char*, int);
    using CountAlways = void (*) (int);

    /** The shared library inside a bundle: Contents/<architecture>/<name>.so on Linux,
        Contents/x86_64-win/<name>.vst3 on Windows. */
    juce::File moduleBinary (const juce::File& bundle)
    {
#if JUCE_WINDOWS
        const auto pattern = "*.vst3";
#else
        const auto pattern = "*.so";
#endif
        const auto found = bundle.getChildFile ("Contents").findChildFiles (juce::File::findFiles, true, pattern);
        return found.isEmpty() ? juce::File() : found.getFirst();
    }

    // Only looks an entry point up in a module that is already loaded: never loads one.
    void (*findEntry (const juce::File& binary, const char* name)) ()
    {
#if JUCE_WINDOWS
        auto* module = ::GetModuleHandleW (binary.getFullPathName().toWideCharPointer());
        if (module == nullptr)
            return nullptr;
        // Through void (*)(), the one function type GCC lets any other be cast to.
        return reinterpret_cast<void (*)()> (::GetProcAddress (module, name));
#else
        auto* module = ::dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);
        if (module == nullptr)
            return nullptr;

        auto entry = reinterpret_cast<void (*)()> (::dlsym (module, name));
        ::dlclose (module); // drops only the reference taken above
        return entry;
#endif
    }

    /** What a describing entry of the bundle says, as JSON; an empty array when it has none. */
    juce::var askBundle (const juce::File& bundle, const char* entryName)
    {
        const auto describe = reinterpret_cast<DescribeServers> (findEntry (moduleBinary (bundle), entryName));

        if (describe == nullptr)
            return juce::var (juce::Array<juce::var>());

        std::vector<char> text ((size_t) describe (nullptr, 0));

        // Instances may come and go between the two calls: ask until the text fits.
        for (int needed; (needed = describe (text.data(), (int) text.size())) > (int) text.size();)
            text.resize ((size_t) needed);

        return juce::JSON::parse (juce::String::fromUTF8 (text.data()));
    }

    juce::String layoutName (const juce::AudioChannelSet& set)
    {
        return set.isDisabled() ? "disabled" : set.getDescription();
    }
}

PluginHost::Loaded PluginHost::load (const juce::File& bundle, double sampleRate, int blockSize)
{
    Loaded loaded;

    if (! bundle.exists())
    {
        loaded.error = "no plug-in at " + bundle.getFullPathName();
        return loaded;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());

    if (types.isEmpty())
    {
        loaded.error = "not a VST3 plug-in: " + bundle.getFullPathName();
        return loaded;
    }

    loaded.description = *types.getFirst();
    loaded.instance = format.createInstanceFromDescription (loaded.description, sampleRate, blockSize, loaded.error);

    if (loaded.instance == nullptr && loaded.error.isEmpty())
        loaded.error = "the plug-in could not be instantiated";

    return loaded;
}

juce::var PluginHost::describe (const Loaded& loaded)
{
    const auto& description = loaded.description;
    auto& instance = *loaded.instance;

    auto* report = new juce::DynamicObject();
    report->setProperty ("name", description.name);
    report->setProperty ("vendor", description.manufacturerName);
    report->setProperty ("version", description.version);
    report->setProperty ("format", description.pluginFormatName);
    report->setProperty ("category", description.category);
    report->setProperty ("isInstrument", description.isInstrument);
    report->setProperty ("acceptsMidi", instance.acceptsMidi());
    report->setProperty ("producesMidi", instance.producesMidi());
    report->setProperty ("tailSeconds", instance.getTailLengthSeconds());
    report->setProperty ("supportsDoublePrecision", instance.supportsDoublePrecisionProcessing());

    juce::Array<juce::var> buses;
    for (auto isInput : { true, false })
        for (int i = 0; i < instance.getBusCount (isInput); ++i)
            buses.add (describeBus (*instance.getBus (isInput, i), isInput));
    report->setProperty ("buses", buses);

    // The VST3 wrapper also exposes hidden, non-automatable parameters through which hosts
    // deliver MIDI controllers; they are counted, not listed.
    juce::Array<juce::var> parameters;
    int hiddenParameters = 0;
    for (auto* parameter : instance.getParameters())
    {
        if (parameter->isAutomatable())
            parameters.add (describeParameter (*parameter));
        else
            ++hiddenParameters;
    }
    report->setProperty ("parameters", parameters);
    report->setProperty ("hiddenParameters", hiddenParameters);

    return report;
}

juce::AudioProcessor::BusesLayout PluginHost::makeLayout (const juce::AudioChannelSet& input,
    const juce::AudioChannelSet& output,
    std::optional<juce::AudioChannelSet> talkback)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);

    if (talkback.has_value())
        layout.inputBuses.add (*talkback);

    return layout;
}

juce::var PluginHost::tryLayouts (juce::AudioPluginInstance& instance)
{
    using Set = juce::AudioChannelSet;
    // A VST3 host activates and deactivates buses apart from their arrangements, and the
    // plug-in must accept any activation: only the talkback bus is offered deactivated here.
    const std::vector<Set> mainSets { Set::mono(), Set::stereo(), Set::createLCR() };
    const std::vector<Set> talkbackSets { Set::disabled(), Set::mono(), Set::stereo(), Set::createLCR() };

    const auto original = instance.getBusesLayout();
    juce::Array<juce::var> results;

    for (const auto& input : mainSets)
        for (const auto& output : mainSets)
            for (const auto& talkback : talkbackSets)
            {
                auto* entry = new juce::DynamicObject();
                entry->setProperty ("input", layoutName (input));
                entry->setProperty ("output", layoutName (output));
                entry->setProperty ("talkback", layoutName (talkback));
                entry->setProperty ("accepted", instance.checkBusesLayoutSupported (makeLayout (input, output, talkback)));
                results.add (entry);
            }

    instance.setBusesLayout (original);
    return results;
}

juce::var PluginHost::describeServers (const juce::File& bundle)
{
    return askBundle (bundle, "lumo_describe_servers");
}

juce::var PluginHost::describeWindows (const juce::File& bundle)
{
    return askBundle (bundle, "lumo_describe_windows");
}

juce::var PluginHost::describeLoudness (const juce::File& bundle)
{
    return askBundle (bundle, "lumo_describe_loudness");
}

bool PluginHost::countLoudnessAlways (const juce::File& bundle, bool always)
{
    const auto count = reinterpret_cast<CountAlways> (findEntry (moduleBinary (bundle), "lumo_count_loudness_always"));
    if (count != nullptr)
        count (always ? 1 : 0);
    return count != nullptr;
}

juce::String PluginHost::serverProblemText (const juce::var& server)
{
    const auto& problem = server["problem"];
    const lumo::server::ServerProblem reported { lumo::server::ServerProblem::kindNamed (problem["code"].toString()), (int) problem["port"] };
    return lumo::editor::shared::texts::serverProblem (reported, lumo::common::isFrench());
}

juce::AudioProcessorParameter* PluginHost::findParameter (juce::AudioProcessor& plugin, const juce::String& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (64) == name)
            return parameter;

    return nullptr;
}
