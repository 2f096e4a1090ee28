#pragma once

#include "ThemePalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumo::editor::shared
{
    /** The editor's look: the five embedded faces, the current palette in the framework's colour
        IDs, and the framework widgets drawn in LUMO's style. Buttons read their "variant"
        property ("gear", "mute", "go", "small", "switch"), knobs their "arc" ("accent" or "tb") and
        "arcFromEnd" properties. Each editor owns one; it is built before the editor's children
        and cleared from the editor before they go. */
    class LumoLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        LumoLookAndFeel();

        /** Writes the current palette into the framework colour IDs. */
        void applyTheme();

        juce::Font labelFont (float height) const;
        juce::Font bodyFont (float height) const;
        juce::Font strongFont (float height) const;

        /** The editor's look-and-feel as seen from one of its components (the first one set on
            the way up), or the fallback a component outside an editor paints with. */
        static LumoLookAndFeel& of (const juce::Component& component);

        juce::Typeface::Ptr archivoLabel, archivoBody, archivoStrong, jostRegular, jostSemiBold;

        //==============================================================================
        void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                            int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
        juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
        juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

        void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
        void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

        void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
        juce::Font getPopupMenuFont() override;

        void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                               float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
        int getSliderThumbRadius (juce::Slider&) override;
        void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                               float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    private:
        void drawGear (juce::Graphics&, juce::Button&, juce::Rectangle<float> area, bool highlighted);
        void drawMuteBackground (juce::Graphics&, juce::Button&, juce::Rectangle<float> area, bool highlighted);
        void drawGoBackground (juce::Graphics&, juce::Button&, juce::Rectangle<float> area, bool highlighted, bool down);
        void drawSwitchBackground (juce::Graphics&, juce::Button&);
        void drawOrdinaryBackground (juce::Graphics&, juce::Button&, juce::Rectangle<float> area, bool highlighted, bool down);

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumoLookAndFeel)
    };

    /** Paints a card in the current palette: the fill, a 1-pixel border, the top highlight. */
    void drawCard (juce::Graphics& g, juce::Rectangle<float> area);

    /** Paints one of a setting's choices (a theme's size, a target, a switch's state): the field's
        fill, its outline, 2 pixels in the accent with its text when it is the chosen one. */
    void drawChoice (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, bool chosen, const LumoLookAndFeel& look);

} // namespace lumo::editor::shared
