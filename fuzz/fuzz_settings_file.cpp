// A settings file as another program, an old version or a full disk may have left it: read
// the way every new instance reads it, then saved over.
#include "FuzzTarget.h"
#include "processor/GlobalSettings.h"
#include "processor/MidiMapping.h"
#include "support/TemporarySettingsHome.h"

#include <cstdint>

using namespace lumo::processor;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    static auto* home = new TemporarySettingsHome(); // never destroyed: libFuzzer ends with exit()
    (void) home;

    const auto file = globalSettingsFile();
    file.getParentDirectory().createDirectory();
    file.replaceWithData (data, size);

    auto settings = openGlobalSettings();
    (void) readThemeIndex (*settings);
    (void) readObsCollapsed (*settings);
    (void) settings->getBoolValue ("midiFeedback", true);
    for (const auto* id : midicontrol::parameterIds)
        (void) describeMidiMapping (settings->getIntValue (juce::String ("midi.") + id, -1), false);

    settings->setValue ("theme", "2");
    settings->saveChangedKeys();
    return 0;
}
