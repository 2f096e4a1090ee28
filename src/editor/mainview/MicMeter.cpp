/*
 * Feeds one channel of ballistics and draws it as a column of small bars. update runs once per
 * tick and packs the visible result into one number, so paint runs only when a bar or the talkback
 * state differs.
 */
#include "MicMeter.h"

#include "../shared/ThemePalette.h"

namespace lumo::editor::mainview
{
    using shared::getPalette;

    MicMeter::MicMeter()
    {
        setInterceptsMouseClicks (false, false);
    }

    void MicMeter::update (float newPeak, bool talkbackOn)
    {
        ballistics.update (newPeak);
        active = talkbackOn;

        const auto count = segmentCount();
        // Bit 0 is talkback, the held segment starts at bit 1 and the lit count at bit 16. Adding
        // 1 turns "no hold" (-1) into 0.
        const auto state = ((juce::int64) litSegments (ballistics.level, count) << 16)
                         | ((juce::int64) (holdSegment (ballistics.peakHold, count) + 1) << 1) | (active ? 1 : 0);
        if (state != shownState)
        {
            shownState = state;
            repaint();
        }
    }

    void MicMeter::paint (juce::Graphics& g)
    {
        const auto& p = getPalette();
        const auto count = segmentCount();
        const auto lit = meterProportion (ballistics.level);
        const auto held = holdSegment (ballistics.peakHold, count);

        for (int i = 0; i < count; ++i)
        {
            const auto t = ((float) i + 0.5f) / (float) count;
            const auto on = lit >= t || i == held;
            auto colour = t >= 0.95f ? (on ? p.meterHigh : p.micMeterHighOff) : (on ? p.talkbackAccent : p.micMeterOff);
            if (on && ! active)
                colour = colour.withMultipliedAlpha (0.3f);

            g.setColour (colour);
            // Bars are 3 px on a 5 px pitch. At height 98 there are 20, the top one at y = 0.
            g.fillRect (0, getHeight() - (i + 1) * 5 + 2, getWidth(), 3);
        }
    }

} // namespace lumo::editor::mainview
