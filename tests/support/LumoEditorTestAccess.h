#pragma once

#include "editor/LumoEditor.h"

/** What only the editor shows: its children and areas, and its timer ticked by a test instead
    of the message loop. */
struct LumoEditorTestAccess
{
    using Editor = lumo::editor::LumoEditor;

    static void tick (Editor& editor) { editor.timerCallback(); }
    static lumo::editor::mainview::OutMeters& outMeters (Editor& editor) { return editor.outMeters; }
    static lumo::editor::mainview::ObsPanel& obsPanel (Editor& editor) { return editor.obsPanel; }
    static juce::Rectangle<int> mainArea (const Editor& editor) { return editor.mainArea; }
    static lumo::editor::pages::SettingsView& settingsView (Editor& editor) { return editor.settingsView; }
    static lumo::editor::pages::AboutOverlay& aboutOverlay (Editor& editor) { return editor.aboutOverlay; }
    static lumo::editor::shared::BrandArea& brandArea (Editor& editor) { return editor.brandArea; }
    static lumo::editor::shared::TalkbackButton& talkbackButton (Editor& editor) { return editor.talkbackButton; }
    static lumo::editor::pages::OnAirStrip& onAirStrip (Editor& editor) { return editor.onAirStrip; }
    static lumo::editor::mainview::LoudnessReadout& loudnessReadout (Editor& editor) { return editor.loudnessReadout; }
    static lumo::editor::pages::LoudnessPage& loudnessPage (Editor& editor) { return editor.loudnessPage; }
    static juce::Button& muteButton (Editor& editor) { return editor.muteButton; }
    static bool settingsOpen (const Editor& editor) { return editor.settingsOpen; }
    static juce::String footerText (const Editor& editor) { return editor.footerText(); }
    static juce::Rectangle<int> footerTextArea (const Editor& editor) { return editor.footerTextArea(); }

    /** Every child placed by the layout, by its member name. */
    static std::vector<std::pair<const char*, juce::Component*>> children (Editor& editor)
    {
        // clang-format off
        return {
            { "settingsButton", &editor.settingsButton },
            { "brandArea", &editor.brandArea },
            { "programmeKnob", &editor.programmeKnob },
            { "micKnob", &editor.micKnob },
            { "micMeter", &editor.micMeter },
            { "dimKnob", &editor.dimKnob },
            { "talkbackButton", &editor.talkbackButton },
            { "masterFader", &editor.masterFader },
            { "outMeters", &editor.outMeters },
            { "muteButton", &editor.muteButton },
            { "obsPanel", &editor.obsPanel },
        };
        // clang-format on
    }
};
