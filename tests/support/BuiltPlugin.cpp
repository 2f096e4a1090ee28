// The build's own paths, compiled into this file alone: they differ from one checkout to the
// next, and a compiler cache shared by two checkouts could reuse no object that held them.
#include "BuiltPlugin.h"

juce::File builtBundle()
{
    return juce::File (LUMO_VST3_BUNDLE_PATH);
}

juce::File builtHostCommand()
{
    return juce::File (LUMO_HOST_COMMAND_PATH);
}

juce::File screenshotFolder()
{
    return juce::File (LUMO_SCREENSHOT_DIR);
}

juce::File virtualDisplayScript()
{
    return juce::File (LUMO_VIRTUAL_DISPLAY_SCRIPT);
}
