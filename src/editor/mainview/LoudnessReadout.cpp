#include "LoudnessReadout.h"

#include "../shared/LumoLookAndFeel.h"
#include "../shared/Texts.h"
#include "../shared/ThemePalette.h"
#include "../../common/Language.h"
#include "../../dsp/LoudnessMeter.h"

#include <cmath>
#include <utility>

namespace lumo::editor::mainview
{
    using shared::getPalette;
    using shared::LumoLookAndFeel;
    namespace texts = shared::texts;

    namespace
    {
        constexpr float withinLu = 1.0f;
        // EBU R 128 and the platforms' delivery specifications keep the true peak at or under -1 dBTP.
        constexpr float truePeakCeiling = -1.0f;

        /** A figure as its text shows it, in tenths; 1 (never a real figure's) for nothing measured. */
        int tenthsOf (float value) noexcept
        {
            return std::isfinite (value) ? (int) std::lround (value * 10.0f) * 2 : 1;
        }
    }

    LoudnessReadout::LoudnessReadout (dsp::LoudnessMeter& loudnessMeter)
        : meter (loudnessMeter)
    {
        setRepaintsOnMouseActivity (false);
    }

    LoudnessReadout::Zone LoudnessReadout::zoneOf (float shortTerm, int lufs) noexcept
    {
        if (lufs == 0 || ! std::isfinite (shortTerm))
            return Zone::none;
        if (shortTerm > (float) lufs + withinLu)
            return Zone::above;
        if (shortTerm < (float) lufs - withinLu)
            return Zone::below;
        return Zone::within;
    }

    void LoudnessReadout::update()
    {
        const auto figures = meter.read();
        const std::array<float, 3> values { figures.shortTerm, figures.integrated, figures.truePeak };
        const auto inFrench = common::isFrench();
        auto changed = false;

        constexpr LineIndex valueLines[] { shortTermValue, integratedValue, truePeakValue };
        for (size_t i = 0; i < values.size(); ++i)
        {
            const auto tenths = tenthsOf (values[i]);
            if (tenths == shownTenths[i])
                continue;
            shownTenths[i] = tenths;
            setLine (valueLines[i], texts::loudness (values[i], inFrench));
            changed = true;
        }

        // Judged on the figure as shown: "-13.0" is above -14 whatever the digits it was rounded from.
        const auto shown = shownTenths[0] == 1 ? dsp::LoudnessMeter::nothing : (float) shownTenths[0] / 20.0f;
        const auto target = meter.getTarget();
        const auto zone = zoneOf (shown, target);
        changed = changed || zone != shownZone || figures.counting != shownCounting;
        shownZone = zone;
        shownCounting = figures.counting;

        if (target != shownTarget)
        {
            shownTarget = target;
            setLine (targetLine, texts::readoutTarget (target, inFrench));
            changed = true;
        }

        if (changed)
            repaint();
    }

    void LoudnessReadout::setLine (int index, const juce::String& text)
    {
        auto& line = lines[(size_t) index];
        if (line.text == text && line.glyphs.getNumGlyphs() > 0)
            return;
        line.text = text;
        layOutLine (index);
    }

    juce::Font LoudnessReadout::lineFont (int index) const
    {
        auto& look = LumoLookAndFeel::of (*this);
        switch (index)
        {
            // Read at a glance from a metre away, at 70 % too: the figures large, the captions
            // no smaller than the window's smallest body text.
            case unit:
            case truePeakUnit: return look.labelFont (11.5f);
            case shortTermValue: return look.strongFont (21.0f);
            case integratedValue:
            case truePeakValue: return look.strongFont (15.0f);
            case targetLine: return look.strongFont (11.0f);
            default: return look.bodyFont (11.0f);
        }
    }

    juce::Rectangle<float> LoudnessReadout::lineArea (int index) const noexcept
    {
        // Top and height of each line, in order: the unit, then each figure over its caption.
        constexpr float tops[lineCount] { 0.0f, 15.0f, 41.0f, 56.0f, 82.0f, 103.0f, 126.0f, 147.0f, 161.0f };
        constexpr float heights[lineCount] { 15.0f, 26.0f, 15.0f, 15.0f, 21.0f, 15.0f, 21.0f, 15.0f, 15.0f };
        return { 0.0f, tops[index], (float) getWidth(), heights[index] };
    }

    void LoudnessReadout::layOutLine (int index)
    {
        auto& line = lines[(size_t) index];
        const auto area = lineArea (index);
        line.glyphs.clear();
        line.glyphs.addFittedText (lineFont (index), line.text, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
            juce::Justification::centred, 1, 1.0f);
    }

    void LoudnessReadout::resized() { layOutEverything(); }
    void LoudnessReadout::parentHierarchyChanged() { layOutEverything(); }
    void LoudnessReadout::lookAndFeelChanged() { layOutEverything(); }

    // The faces come from the window's look-and-feel, the lines' places from the bounds: either
    // may have changed.
    void LoudnessReadout::layOutEverything()
    {
        const auto inFrench = common::isFrench();
        lines[unit].text = texts::loudnessUnit.in (inFrench);
        lines[shortTermCaption].text = texts::shortTermCaption.in (inFrench);
        lines[integratedCaption].text = texts::integratedCaption.in (inFrench);
        lines[truePeakCaption].text = texts::truePeakCaption.in (inFrench);
        lines[truePeakUnit].text = texts::truePeakUnit.in (inFrench);
        lines[targetLine].text = texts::readoutTarget (meter.getTarget(), inFrench);
        shownTarget = meter.getTarget();
        shownTenths = { { 1, 1, 1 } };
        for (const auto index : { shortTermValue, integratedValue, truePeakValue })
            lines[(size_t) index].text = texts::loudness (dsp::LoudnessMeter::nothing, inFrench);
        for (int index = 0; index < lineCount; ++index)
            layOutLine (index);
        update();
    }

    juce::Rectangle<int> LoudnessReadout::resetBounds() const noexcept
    {
        return { getWidth() / 2 - 11, 184, 22, 22 };
    }

    void LoudnessReadout::paint (juce::Graphics& g)
    {
        const auto& p = getPalette();
        const auto sinceResetColour = shownCounting ? p.textPrimary : p.textMuted;
        const auto zoneColour = shownZone == Zone::within ? p.success
            : shownZone == Zone::above                    ? p.loudnessAbove
            : shownZone == Zone::below                    ? p.loudnessBelow
                                                          : p.textPrimary;
        const auto peak = (float) shownTenths[2] / 20.0f;
        const auto peakColour = ! shownCounting || shownTenths[2] == 1 ? p.textMuted
            : peak > 0.0f                                           ? p.danger
            : peak > truePeakCeiling            ? p.warning
                                                : p.textPrimary;

        const auto captions = p.textSecondary;
        const juce::Colour colours[lineCount] { p.textSecondary, zoneColour, captions, captions, sinceResetColour, captions, peakColour, captions, p.textSecondary };
        for (int index = 0; index < lineCount; ++index)
        {
            g.setColour (colours[index]);
            lines[(size_t) index].glyphs.draw (g);
        }

        g.setColour (p.cardBorder);
        g.fillRect (juce::Rectangle<float> ((float) getWidth() / 2.0f - 16.0f, 76.0f, 32.0f, 1.0f));

        paintResetGlyph (g);
    }

    // A circular arrow, as every reset button draws it.
    void LoudnessReadout::paintResetGlyph (juce::Graphics& g)
    {
        const auto& p = getPalette();
        const auto area = resetBounds().toFloat();
        g.setColour (p.buttonFill);
        g.fillRoundedRectangle (area, 6.0f);
        g.setColour (resetHovered ? p.accent : p.buttonOutline);
        g.drawRoundedRectangle (area.reduced (0.5f), 6.0f, 1.0f);

        const auto centre = area.getCentre();
        constexpr float radius = 5.0f;
        juce::Path arc;
        arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, 0.6f, juce::MathConstants<float>::twoPi - 0.2f, true);
        g.setColour (resetHovered ? p.textPrimary : p.buttonText);
        g.strokePath (arc, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        // The arrow's head where the arc ends, pointing on round the circle.
        const auto end = juce::MathConstants<float>::twoPi - 0.2f;
        const juce::Point<float> tip (centre.x + radius * std::sin (end), centre.y - radius * std::cos (end));
        juce::Path head;
        head.addTriangle (tip.x - 3.2f, tip.y - 2.6f, tip.x + 1.6f, tip.y - 3.4f, tip.x + 0.2f, tip.y + 1.4f);
        g.fillPath (head);
    }

    // A reset wipes what a show has measured so far: only a click that began and ended on the
    // button makes one, never a drag that happens to end there.
    void LoudnessReadout::mouseDown (const juce::MouseEvent& event)
    {
        resetPressed = resetBounds().contains (event.getPosition());
    }

    // Anywhere else, a click opens the loudness page, where the figures and their history are.
    void LoudnessReadout::mouseUp (const juce::MouseEvent& event)
    {
        const auto pressed = std::exchange (resetPressed, false);
        const auto onReset = resetBounds().contains (event.getPosition());
        if (! onReset && ! pressed && getLocalBounds().contains (event.getPosition()) && event.mouseWasClicked())
        {
            if (onOpenPage != nullptr)
                onOpenPage();
            return;
        }
        if (! pressed || ! onReset)
            return;
        meter.requestReset();
        repaint();
    }

    void LoudnessReadout::mouseMove (const juce::MouseEvent& event)
    {
        setMouseCursor (juce::MouseCursor::PointingHandCursor); // the reset, or the loudness page
        const auto over = resetBounds().contains (event.getPosition());
        if (over == resetHovered)
            return;
        resetHovered = over;
        repaint (resetBounds());
    }

    void LoudnessReadout::mouseExit (const juce::MouseEvent&)
    {
        if (! resetHovered)
            return;
        resetHovered = false;
        setMouseCursor (juce::MouseCursor::NormalCursor);
        repaint (resetBounds());
    }

} // namespace lumo::editor::mainview
