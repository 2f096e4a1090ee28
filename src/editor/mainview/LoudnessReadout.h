#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace lumo::dsp
{
    class LoudnessMeter;
}

namespace lumo::editor::mainview
{
    /** The loudness of the mix sent to OBS, in the master column beside the fader: the short-term
        loudness large, coloured against the instance's target (within 1 LU of it, above, below)
        with the target under it, then the integrated loudness (LUFS) and the highest true peak
        (dBTP) since the reset, with the reset itself. A click anywhere but the reset opens the
        loudness page (onOpenPage). The figures since the reset are dimmed while nothing plays to OBS, as they then
        stand still.

        The window's timer calls update(); only a figure whose shown text changed is laid out
        again (at most ten times a second: the short-term loudness moves in 100 ms steps) and
        repainted, so an idle or steady readout costs the tick nothing but a few comparisons. */
    class LoudnessReadout : public juce::Component
    {
    public:
        explicit LoudnessReadout (dsp::LoudnessMeter& meter);

        /** One timer tick: reads the meter and repaints what changed. */
        void update();

        /** Where the reset is, in the readout's own coordinates. */
        juce::Rectangle<int> resetBounds() const noexcept;

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void resized() override;
        void parentHierarchyChanged() override;
        void lookAndFeelChanged() override;

        /** Which way the short-term loudness lies from the target. */
        enum class Zone
        {
            none,
            below,
            within,
            above
        };

        static Zone zoneOf (float shortTerm, int target) noexcept;

        std::function<void()> onOpenPage;

        /** Its lines, top to bottom, and what each shows now. */
        enum LineIndex
        {
            unit,
            shortTermValue,
            shortTermCaption,
            targetLine,
            integratedValue,
            integratedCaption,
            truePeakValue,
            truePeakCaption,
            truePeakUnit,
            lineCount
        };
        const juce::String& textOf (LineIndex line) const noexcept { return lines[(size_t) line].text; }

    private:
        /** One line: its text as last laid out, and the glyphs laid out for it. */
        struct Line
        {
            juce::String text;
            juce::GlyphArrangement glyphs;
        };



        void layOutEverything();
        void setLine (int index, const juce::String& text);
        void layOutLine (int index);
        void paintResetGlyph (juce::Graphics&);
        juce::Rectangle<float> lineArea (int index) const noexcept;
        juce::Font lineFont (int index) const;

        dsp::LoudnessMeter& meter;
        std::array<Line, lineCount> lines;
        std::array<int, 3> shownTenths { { 1, 1, 1 } }; // short-term, integrated, true peak; 1: never shown
        Zone shownZone = Zone::none;
        bool shownCounting = false;
        int shownTarget = 1; // never a target: the first update lays it out
        bool resetHovered = false;
        bool resetPressed = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessReadout)
    };

} // namespace lumo::editor::mainview
