/*
 * Draws two channels of segments with a clip lamp above each. On a tick, update is called for both
 * channels and then repaintIfChanged compares the visible result with the last one. Levels come in
 * through update, but the clip flags are read straight from the mix, which must outlive this
 * component.
 */
#include "OutMeters.h"

#include "../shared/ThemePalette.h"
#include "../../dsp/MixReadout.h"

namespace lumo::editor::mainview
{
    using shared::getPalette;

    OutMeters::OutMeters (dsp::MixReadout& mixReadout)
        : mix (mixReadout)
    {
    }

    void OutMeters::update (int channel, float newPeak) noexcept
    {
        // The index is not checked; channel must be 0 or 1.
        channels[(size_t) channel].update (newPeak);
    }

    void OutMeters::repaintIfChanged()
    {
        const auto count = segmentCount();
        juce::int64 state = 0;
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto& meter = channels[(size_t) channel];
            // Each channel takes 24 bits: clip at bit 0, held segment plus one from bit 1, lit
            // count from bit 12. With 20 lit, segment 20 held and no clip, that is 81920 + 42 =
            // 81962.
            state = (state << 24) | ((juce::int64) litSegments (meter.level, count) << 12)
                | ((juce::int64) (holdSegment (meter.peakHold, count) + 1) << 1) | (mix.isClipped (channel) ? 1 : 0);
        }

        if (state != shownState)
        {
            shownState = state;
            repaint();
        }
    }

    void OutMeters::paint (juce::Graphics& g)
    {
        g.setColour (getPalette().meterBackground);
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

        const auto bottom = getHeight() - 6;
        const auto count = segmentCount();

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto x = 6.0f + 14.0f * (float) channel;
            // The lamp is 12 px wide and the bar 9, so 1.5 px to the left centres it.
            paintClipLamp (g, channel, x - 1.5f);
            paintSegments (g, channel, x, count, bottom);
        }
    }

    void OutMeters::paintClipLamp (juce::Graphics& g, int channel, float lampLeft)
    {
        const auto& p = getPalette();
        auto lamp = p.meterBackground.brighter (0.15f);

        if (mix.isClipped (channel))
        {
            g.setColour (p.meterHigh.withAlpha (0.5f));
            g.fillRoundedRectangle (lampLeft - 2.0f, 4.0f, 16.0f, 13.0f, 3.0f);
            lamp = p.meterHigh;
        }

        g.setColour (lamp);
        g.fillRoundedRectangle (lampLeft, 6.0f, 12.0f, 9.0f, 2.0f);
        g.setColour (p.meterOutline);
        g.drawRoundedRectangle (lampLeft, 6.0f, 12.0f, 9.0f, 2.0f, 1.0f);
    }

    void OutMeters::paintSegments (juce::Graphics& g, int channel, float x, int count, int bottom)
    {
        const auto& p = getPalette();
        const auto& meter = channels[(size_t) channel];
        const auto lit = meterProportion (meter.level);
        const auto held = holdSegment (meter.peakHold, count);

        for (int j = 0; j < count; ++j)
        {
            const auto t = ((float) j + 0.5f) / (float) count;
            const auto on = lit >= t || j == held;
            // On the 60 dB scale the colours change at 0.8, which is -12 dBFS, and at 0.95, -3
            // dBFS.
            const auto colour = t < 0.8f ? (on ? p.meterLow : p.meterLowOff)
                : t < 0.95f              ? (on ? p.meterMid : p.meterMidOff)
                                         : (on ? p.meterHigh : p.meterHighOff);
            g.setColour (colour);
            // Segments are 4 px on a 6 px pitch. segmentCount keeps the top one at y = 20 or
            // lower, clear of the lamp's glow, which ends at 17.
            g.fillRect (juce::Rectangle<float> (x, (float) (bottom - (j + 1) * 6 + 2), 9.0f, 4.0f));
        }
    }

    void OutMeters::mouseDown (const juce::MouseEvent&)
    {
        mix.resetClip();
        // No packed state is negative, so the next tick repaints even if the mix has clipped again
        // by then and the state equals the one before the click.
        shownState = -1;
        repaint();
    }

} // namespace lumo::editor::mainview
