#pragma once

#include "PortPicker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <optional>

namespace lumo::dsp
{
    class LoudnessMeter;
}

namespace lumo::midi
{
    class MidiRemote;
}

namespace lumo::server
{
    class ServerHost;
}

namespace lumo::editor::pages
{
    /** The settings page, shown in place of the main controls: the theme and the interface size,
        this instance's port and the loudness target, MIDI learn for the six functions and the
        loudness reset, and MIDI feedback. Everything it shows is read from the server host and
        the MIDI remote; every action takes effect at once. */
    class SettingsView : public juce::Component
    {
    public:
        SettingsView (server::ServerHost& server, midi::MidiRemote& midi, dsp::LoudnessMeter& loudness);

        /** Brings texts, visibility, the port row and the layout up to date; repaints what changed. */
        void refresh();

        /** The port picker belongs to the page it was opened on: it closes with it, so a click
            where it stood on a later page never chooses a port. */
        bool isPortPickerOpen() const noexcept { return portPicker.isVisible(); }
        void closePortPicker();

        /** What the port row shows: the page's address, or the short form of why there is none. */
        const juce::String& getPortStatus() const noexcept { return statusText; }

        /** The theme card under a point: 0..2, or -1. */
        int themeCardAt (int x, int y) const noexcept;

        /** The interface size choices, largest first, and the one under a point (its percent),
            or 0. They sit at the right of the appearance card's title row. */
        static constexpr int interfaceSizes[] { 100, 85, 70 };
        juce::Rectangle<int> interfaceSizeBounds (int index) const noexcept;

        /** The loudness targets (LoudnessMeter::targets, none last) in a row of the output card,
            this instance's like the port, and the one under a point (its LUFS, 0 for none). */
        juce::Rectangle<int> loudnessTargetBounds (int index) const noexcept;
        std::optional<int> loudnessTargetAt (int x, int y) const noexcept;

        /** The page's least height: its three cards with every row. */
        static constexpr int smallestHeight = 604;

        /** Marks the window's interface size among the choices (the window says which it is). */
        void showInterfaceSize (int percent);
        int interfaceSizeAt (int x, int y) const noexcept;

        /** The drawing choice, left of them on the same row: automatic (the best way the system
            offers) or the software renderer, for a window that the system's accelerated drawing
            leaves blank. Shown only where there is a choice, on Windows. */
        void showSoftwareDrawing (bool forced);
        bool showsSoftwareDrawing() const noexcept { return shownSoftwareDrawing; }
        bool showsDrawingChoice() const noexcept { return drawingChoiceShown; }
        void setDrawingChoiceShown (bool shown);
        juce::Rectangle<int> drawingChoiceBounds() const;

        /** Where the port row's text and a MIDI row's mapping are shown, each on one line. */
        juce::Rectangle<float> portStatusArea() const noexcept { return { 70.0f, 188.0f, (float) getWidth() - 246.0f, 30.0f }; }
        static juce::Rectangle<float> mappingArea (int row) noexcept;

        /** Where the MIDI feedback switch's label is: on the MIDI card's title row, right-aligned
            against the switch. */
        juce::Rectangle<float> feedbackLabelArea() const noexcept;

        void paint (juce::Graphics&) override;
        void resized() override;
        void mouseUp (const juce::MouseEvent&) override;

        std::function<void (int)> onThemeChosen;
        std::function<void (int)> onInterfaceSizeChosen;
        std::function<void (bool)> onSoftwareDrawingChosen;

        /** After a choice that the project keeps (the port, the loudness target): the host is to
            know that the project changed, so that it is saved. */
        std::function<void()> onProjectChanged;

        /** The page's two sections: the appearance, the output and a MIDI card that opens the
            other, the MIDI controls, one row each, with the feedback switch. */
        enum class Section
        {
            general,
            midi
        };
        void showSection (Section section);
        Section getSection() const noexcept { return section; }

        static constexpr int midiRows = 8;
        std::array<juce::TextButton, midiRows> learnButtons;
        std::array<juce::TextButton, midiRows> clearButtons;
        juce::TextButton portButton;
        juce::TextButton feedbackButton;
        juce::TextButton openMidiButton, backButton;
        PortPicker portPicker;

    private:
        void layOutButtons();
        void togglePortPicker();
        void paintAppearance (juce::Graphics&);
        void paintThemeCard (juce::Graphics&, int theme, float x, float cardWidth);
        void paintInterfaceSizes (juce::Graphics&);
        void paintLoudnessTargets (juce::Graphics&);
        void paintChoice (juce::Graphics&, juce::Rectangle<int> area, const juce::String& text, bool chosen);
        void paintDrawingChoice (juce::Graphics&);
        void paintOutput (juce::Graphics&);
        void paintMidi (juce::Graphics&);
        void paintMidiSummary (juce::Graphics&);
        int themeCardWidth() const noexcept { return (getWidth() - 52) / 3; }

        server::ServerHost& server;
        midi::MidiRemote& midi;
        dsp::LoudnessMeter& loudness;
        Section section = Section::general;
        int laidOutLearnTarget = -2;
        juce::String statusText;
        bool portProblem = false;
        std::array<int, midiRows> shownMappings {};
        int shownArmed = -2;
        int shownInterfaceSize = 100;
        int shownLoudnessTarget = 0;
        bool shownSoftwareDrawing = false;
#if JUCE_WINDOWS
        bool drawingChoiceShown = true;
#else
        bool drawingChoiceShown = false;
#endif

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsView)
    };

} // namespace lumo::editor::pages
