#pragma once

#include "../../dsp/LoudnessHistory.h"
#include "../../dsp/LoudnessMeter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

namespace lumo::editor::pages
{
    /** The loudness page, opened from the main view's readout in place of the main controls, as
        the settings are: the figures since the reset (momentary, short-term, integrated, range,
        the highest true peak), how long ago the reset was, the reset itself, and a graph of the
        short-term loudness over the last ten minutes against the target, the seconds whose true
        peak passed -1 dBTP marked on it.

        It only reads the meter: the figures on the window's timer, the graph from the meter's
        history (LoudnessHistory, copied with no lock) as it paints, once a second at most. The
        message thread does nothing for it but copy and draw. */
    class LoudnessPage : public juce::Component
    {
    public:
        explicit LoudnessPage (dsp::LoudnessMeter& meter);

        /** One timer tick: repaints the figures that changed, and the graph once a second. */
        void update();

        /** The least height the page asks for. */
        static constexpr int smallestHeight = 494;
        static constexpr int graphSeconds = 600;

        /** Where the graph's plot is, and where a loudness lies on it (tests). */
        juce::Rectangle<float> plotArea() const noexcept;
        float yOf (float lufs) const noexcept;
        float xOf (int secondsAgo) const noexcept;
        juce::Rectangle<int> resetBounds() const noexcept;

        /** What the figures row shows, in order: momentary, short-term, integrated, range, true
            peak (tests, and the window's own checks). */
        const juce::String& figureText (int index) const noexcept { return shownFigures[(size_t) index]; }
        const juce::String& sinceResetText() const noexcept { return shownSinceReset; }

        static constexpr float lowestShown = -50.0f, highestShown = -5.0f;

        /** "‹ Back" under the graph: the way back to the main view. */
        juce::TextButton backButton;
        std::function<void()> onClose;

        void paint (juce::Graphics&) override;
        void resized() override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

    private:
        void paintFigures (juce::Graphics&, juce::Rectangle<float> card);
        void paintGraph (juce::Graphics&, juce::Rectangle<float> card);
        void paintCurve (juce::Graphics&, const juce::Rectangle<float>& plot, int copied);
        juce::Rectangle<float> figuresCard() const noexcept;
        juce::Rectangle<float> graphCard() const noexcept;

        dsp::LoudnessMeter& meter;
        std::array<juce::String, 5> shownFigures;
        juce::String shownSinceReset;
        int shownTarget = 1; // never a target: the first update lays out
        bool shownCounting = false;
        std::int64_t shownSeconds = -1;
        bool resetPressed = false;

        // Filled as the graph paints; sized once, here.
        std::vector<dsp::LoudnessHistory::Second> seconds = std::vector<dsp::LoudnessHistory::Second> ((size_t) graphSeconds);

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessPage)
    };

} // namespace lumo::editor::pages
