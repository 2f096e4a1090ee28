// Where the plug-in's parts meet: the host's entry point, and the processor's editor, which
// lives above the processor and so cannot be named from its folder.
#include "editor/LumoEditor.h"
#include "processor/LumoProcessor.h"

juce::AudioProcessorEditor* lumo::processor::LumoProcessor::createEditor()
{
    return new lumo::editor::LumoEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new lumo::processor::LumoProcessor();
}
