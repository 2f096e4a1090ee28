#pragma once

#include "MeterBallistics.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace lumo::dsp
{
    class MixReadout;
}

namespace lumo::editor::mainview
{
    /** The left and right meters of the mix sent to OBS, each under a clip lamp. The lamps
        read the mix's sticky clip flags; a click anywhere on the meters clears both. */
    class OutMeters : public juce::Component
    {
    public:
        explicit OutMeters (dsp::MixReadout& mix);

        /** One timer tick for one channel (0 left, 1 right). */
        void update (int channel, float newPeak) noexcept;

        /** After both channels' update: repaints when what the meters show (lit segments, held
            peaks, clip lamps) has changed. */
        void repaintIfChanged();

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;

        std::array<MeterBallistics, 2> channels { MeterBallistics { 45 }, MeterBallistics { 45 } };

    private:
        void paintClipLamp (juce::Graphics&, int channel, float lampLeft);
        void paintSegments (juce::Graphics&, int channel, float x, int segmentCount, int bottom);

        int segmentCount() const noexcept { return (getHeight() - 6 - 20 + 2) / 6; }

        dsp::MixReadout& mix;
        juce::int64 shownState = -1;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutMeters)
    };

} // namespace lumo::editor::mainview
