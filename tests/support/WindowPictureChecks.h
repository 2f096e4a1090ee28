#pragma once

#include <juce_graphics/juce_graphics.h>

/** What a shot of LUMO's window must show, whatever drew it: the Linux window on an X display or
    the Windows one under Wine. Each check returns what it found wrong, one line a fault, empty
    when the picture is right. Layout coordinates are the window's 520-pixel ones; zoom is the
    host's display scale times the interface size. */
namespace windowpictures
{
    /** The main view, the OBS panel open: the window's size, the theme's background and cards,
        and each heading, the master readout, "L  R" and the footer notice inked inside its own
        box (centred where the layout centres it). */
    juce::StringArray checkMainView (const juce::Image&, int theme, float zoom);

    /** The settings page: its cards in the theme's colours; the appearance card's title row as
        its separate parts, none touching another (the title, the drawing choice when shown,
        the size label and the three sizes, each size's text inside it); the theme names, the
        port and loudness target labels and the MIDI rows' labels inside their boxes. */
    juce::StringArray checkSettingsPage (const juce::Image&, int theme, float zoom, bool drawingChoiceShown);

    /** The settings' MIDI section: its card in the theme's colour, the longest row's label, the
        OBS light's label and what lights it, each in its box. */
    juce::StringArray checkMidiSection (const juce::Image&, int theme, float zoom);

    /** The loudness page: its two cards in the theme's colour; the title, each figure's unit and
        caption, the graph's title and its "now" inside their boxes, each caption centred in its
        column and clear of the next. */
    juce::StringArray checkLoudnessPage (const juce::Image&, int theme, float zoom);

    /** The window's size at a zoom, as the framework rounds it: the main view's height with the
        OBS panel open, unless another is given. */
    juce::Point<int> windowSize (float zoom, int height = 760);
}
