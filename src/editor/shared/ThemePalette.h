#pragma once

#include <juce_graphics/juce_graphics.h>

#include <atomic>

namespace lumo::editor::shared
{
    /** The colours of one theme. Three constant instances exist (Night, Graphite, Light); every
        paint looks the current one up again, so a theme change shows on the next repaint. */
    struct ThemePalette
    {
        juce::Colour backgroundBase, backgroundTop;
        juce::Colour cardFill, cardBorder, cardHighlight;
        juce::Colour textPrimary, textSecondary, textMuted;
        juce::Colour accent;
        juce::Colour meterBackground, meterOutline;
        juce::Colour meterLow, meterMid, meterHigh;
        juce::Colour meterLowOff, meterMidOff, meterHighOff;
        juce::Colour knobBodyHighlight, knobBodyEdge, knobTrack, knobPointer;
        juce::Colour talkbackAccent, talkbackFill, talkbackText;
        juce::Colour micMeterOff, micMeterHighOff; // the mic meter has no dark well of its own: its unlit colours suit the card
        juce::Colour goButtonFill, goButtonText;
        juce::Colour buttonFill, buttonOutline, buttonText;
        juce::Colour textEditorFill;
        juce::Colour faderCapEdge, faderCapShade, faderCapCentre, faderCapLine;
        juce::Colour warning, danger, success;
        juce::Colour loudnessBelow, loudnessAbove; // the loudness against its target: neither a state's amber nor the inactive grey
        bool isLight;
    };

    constexpr int themeCount = 3;

    /** The theme of every LUMO window in this process: 0 Night, 1 Graphite, 2 Light. Set from the
        settings as an instance is made and when the user chooses one; read at every paint. */
    extern std::atomic<int> themeIndex;

    /** The palette of a theme index, clamped to 0..2 (Night, Graphite, Light). */
    const ThemePalette& getPalette (int index);

    /** The palette of the process-wide theme. */
    const ThemePalette& getPalette();

} // namespace lumo::editor::shared
