// A settings file as another program, an old version or a full disk may have left it: read
// the way every new instance reads it, then saved over.
#include "FuzzTarget.h"
#include "RepeatingMutator.h"
#include "editor/shared/Texts.h"
#include "midi/MidiMapping.h"
#include "settings/UserSettings.h"
#include "support/TemporarySettingsHome.h"

#include <cstdint>

using namespace lumo::midi;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    static auto* home = new TemporarySettingsHome(); // never destroyed: libFuzzer ends with exit()
    (void) home;

    const auto file = lumo::settings::UserSettings::fileOnDisk();
    file.getParentDirectory().createDirectory();
    file.replaceWithData (data, size);

    lumo::settings::UserSettings settings;
    (void) settings.getTheme();
    (void) settings.isObsCollapsed();
    (void) settings.isMidiFeedbackOn();
    (void) settings.getInterfaceSize();
    for (const auto* id : midicontrol::parameterIds)
        (void) lumo::editor::shared::texts::describeMidiMapping (settings.getMidiMapping (id), false);

    settings.getFile().setValue ("theme", "2");
    settings.getFile().saveChangedKeys();
    return 0;
}

// The framework's reader recurses once per element, and a look-ahead repeated at each token of a
// run costs the square of its length: such faults show only at thousands of levels or repeats.
extern "C" size_t LLVMFuzzerCustomMutator (std::uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    static const lumo::fuzz::Grammar grammar {
        { "<!--", "-->", "<a>", "</a>", "<a/>", "<VALUE name=\"n\" val=\"v\"/>", "<PROPERTIES>", "&amp;", "<![CDATA[" },
        { { "<a>", "</a>" }, { "<VALUE name=\"n\">", "</VALUE>" }, { "<PROPERTIES>", "</PROPERTIES>" }, { "<!--", "-->" } },
        '>'
    };
    return lumo::fuzz::mutateWithRuns (data, size, maxSize, seed, grammar);
}
