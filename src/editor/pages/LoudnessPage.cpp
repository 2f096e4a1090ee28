/*
 * Draws a row of loudness figures and a ten-minute graph from a LoudnessMeter that the page only
 * refers to, and lets the user ask for a reset. update() turns the meter's figures into stored
 * strings, compares them with those already shown and repaints the cards that need it. paint()
 * draws the stored strings, then copies the history afresh for the curve. The cards, the plot and
 * the reset button get their places from small geometry helpers that work from the current size,
 * so nothing but the back button has to be laid out in resized(). A click on the painted reset
 * goes through mouseDown() and mouseUp() to the meter.
 */
#include "LoudnessPage.h"

#include "../shared/AirWords.h"
#include "../shared/LumoLookAndFeel.h"
#include "../shared/Texts.h"
#include "../shared/ThemePalette.h"
#include "../../common/Language.h"

#include <cmath>
#include <utility>

namespace lumo::editor::pages
{
    using shared::getPalette;
    using shared::LumoLookAndFeel;
    namespace texts = shared::texts;

    namespace
    {
        // The figures card keeps this height whatever the page's size, so extra height goes to the
        // graph.
        constexpr float figuresHeight = 128.0f, gap = 12.0f;
        constexpr int backHeight = 28;
        // In dBTP. The comparisons with it are strict: a peak of exactly -1.0 is not marked, one
        // of -0.9 is.
        constexpr float truePeakCeiling = -1.0f;
        constexpr int figureCount = 5;

        // Leaves its font and colour set on the Graphics, so a caller that fills or strokes
        // afterwards has to set its own colour first. Text too long for its area ends in an
        // ellipsis.
        void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, const juce::Font& font,
            juce::Colour colour, juce::Justification justification = juce::Justification::centred)
        {
            g.setFont (font);
            g.setColour (colour);
            g.drawText (text, area, justification, true);
        }
    }

    // The meter is kept by reference and has to outlive the page.
    LoudnessPage::LoudnessPage (dsp::LoudnessMeter& loudnessMeter)
        : meter (loudnessMeter)
    {
        // The mouse passing over the page changes nothing that it draws, so repaints are left to
        // update() and to the reset.
        setRepaintsOnMouseActivity (false);
        backButton.getProperties().set ("variant", "small");
        backButton.setWantsKeyboardFocus (false);
        backButton.onClick = [this]
        {
            if (onClose != nullptr)
                onClose();
        };
        addAndMakeVisible (backButton);
    }

    void LoudnessPage::resized()
    {
        backButton.setBounds (0, getHeight() - backHeight, 112, backHeight);
    }

    juce::Rectangle<float> LoudnessPage::figuresCard() const noexcept
    {
        return { 0.0f, 0.0f, (float) getWidth(), figuresHeight };
    }

    // Takes what the figures, two gaps and the back button leave. At a height of 494 that is 494 -
    // 128 - 24 - 28 = 314, so the card runs from 140 to 454 and the button starts 12 pixels lower,
    // at 466.
    juce::Rectangle<float> LoudnessPage::graphCard() const noexcept
    {
        // Above the way back.
        return { 0.0f, figuresHeight + gap, (float) getWidth(), (float) getHeight() - figuresHeight - 2.0f * gap - (float) backHeight };
    }

    juce::Rectangle<float> LoudnessPage::plotArea() const noexcept
    {
        // The loudness scale on the left, the time under it.
        const auto card = graphCard();
        // Relative to the card, this leaves 46 pixels on the left for the scale, 16 on the right,
        // 42 on top for the title and the peak marks, and 34 below for the time labels.
        return { card.getX() + 46.0f, card.getY() + 42.0f, card.getWidth() - 62.0f, card.getHeight() - 76.0f };
    }

    // Linear between lowestShown at the bottom and highestShown at the top; values outside are
    // clamped to the nearer edge. On a plot 238 pixels high, -23 LUFS lies (-23 + 50) / 45 * 238 =
    // 142.8 pixels above the bottom.
    float LoudnessPage::yOf (float lufs) const noexcept
    {
        const auto plot = plotArea();
        const auto clamped = juce::jlimit (lowestShown, highestShown, lufs);
        return plot.getBottom() - (clamped - lowestShown) / (highestShown - lowestShown) * plot.getHeight();
    }

    // Now is the right edge and graphSeconds ago the left one, so 300 seconds fall in the middle.
    // Nothing is clamped here: callers keep secondsAgo between 0 and graphSeconds.
    float LoudnessPage::xOf (int secondsAgo) const noexcept
    {
        const auto plot = plotArea();
        return plot.getRight() - (float) secondsAgo / (float) graphSeconds * plot.getWidth();
    }

    // Used both to paint the reset and to test clicks on it, so the two cannot drift apart. It is
    // in the page's coordinates, which match the figures card's because that card starts at 0, 0.
    juce::Rectangle<int> LoudnessPage::resetBounds() const noexcept
    {
        return { getWidth() - 16 - 112, 10, 112, 26 };
    }

    void LoudnessPage::update()
    {
        const auto f = meter.read();
        const auto inFrench = common::isFrench();
        // The caption is looked up at each tick, so a change of language reaches the button
        // without rebuilding the page.
        if (const auto back = texts::back.in (inFrench); backButton.getButtonText() != back)
            backButton.setButtonText (back);
        // This order is the one figureText() promises and the captions, units and index tests of
        // paintFigures() rely on; all of them have to change together.
        const std::array<float, figureCount> values { f.momentary, f.shortTerm, f.integrated, f.range, f.truePeak };
        // A new target or a change in counting moves no figure by itself, yet it alters the target
        // line or the colours, so it counts as a change too.
        auto changed = f.counting != shownCounting || meter.getTarget() != shownTarget;
        shownCounting = f.counting;
        shownTarget = meter.getTarget();

        for (size_t i = 0; i < values.size(); ++i)
        {
            // The range is 0 LU until there is one; it reads as nothing measured then.
            const auto value = i == 3 && values[i] <= 0.0f && ! std::isfinite (f.integrated) ? dsp::LoudnessMeter::nothing : values[i];
            // The formatted texts are compared, not the numbers, so a movement too small to alter
            // the text costs no repaint.
            if (auto text = texts::loudness (value, inFrench); text != shownFigures[i])
            {
                shownFigures[i] = std::move (text);
                changed = true;
            }
        }

        const auto since = shared::AirWords::duration (juce::Time::currentTimeMillis() - f.resetUnixMs, inFrench);
        if (auto text = texts::resetAgo (since, inFrench); text != shownSinceReset)
        {
            shownSinceReset = std::move (text);
            changed = true;
        }

        if (changed)
            repaint (figuresCard().toNearestInt());

        // The history grows by a second at a time: the graph is drawn again only then.
        std::int64_t total = 0;
        // One second is copied only because the call also reports the running total, which is what
        // tells whether the history has grown.
        dsp::LoudnessHistory::Second last;
        meter.getHistory().copyLast (1, &last, total);
        // Changed figures repaint the graph as well, since the target's line and caption are drawn
        // there. shownSeconds starts at -1, which no count of seconds equals, so the first
        // update() draws the graph.
        if (total != shownSeconds || changed)
        {
            shownSeconds = total;
            repaint (graphCard().toNearestInt());
        }
    }

    void LoudnessPage::paint (juce::Graphics& g)
    {
        paintFigures (g, figuresCard());
        paintGraph (g, graphCard());
    }

    void LoudnessPage::paintFigures (juce::Graphics& g, juce::Rectangle<float> card)
    {
        const auto& p = getPalette();
        auto& look = LumoLookAndFeel::of (*this);
        const auto inFrench = common::isFrench();
        shared::drawCard (g, card);

        drawText (g, texts::loudnessPageTitle.in (inFrench), { 16.0f, 12.0f, card.getWidth() - 150.0f, 18.0f }, look.labelFont (13.0f),
            p.textSecondary, juce::Justification::centredLeft);
        drawText (g, shownSinceReset, { 16.0f, 30.0f, card.getWidth() - 150.0f, 16.0f }, look.bodyFont (12.0f), p.textMuted,
            juce::Justification::centredLeft);

        // The reset, as a button of the window's.
        const auto reset = resetBounds().toFloat();
        // The reset is painted rather than being a child component, which is why the page handles
        // its clicks itself.
        g.setColour (p.buttonFill);
        g.fillRoundedRectangle (reset, 6.0f);
        g.setColour (p.buttonOutline);
        g.drawRoundedRectangle (reset.reduced (0.5f), 6.0f, 1.0f);
        drawText (g, texts::resetLoudness.in (inFrench), reset, look.strongFont (12.5f), p.buttonText);

        static constexpr const shared::Text* captions[figureCount] { &texts::momentaryCaption, &texts::shortTermCaption, &texts::integratedCaption,
            &texts::rangeCaption, &texts::truePeakMaxCaption };
        static constexpr const char* units[figureCount] { "LUFS", "LUFS", "LUFS", "LU", "dBTP" };
        // The card less 8 pixels on each side, shared equally: 416 pixels wide gives (416 - 16) /
        // 5 = 80 a column, starting at 8, 88, 168 and so on.
        const auto columnWidth = (card.getWidth() - 16.0f) / (float) figureCount;
        const auto truePeak = meter.read().truePeak;

        for (int i = 0; i < figureCount; ++i)
        {
            const auto x = 8.0f + columnWidth * (float) i;
            // Integrated, range and true peak build up from the reset, so they are dimmed while
            // the meter is not counting; momentary and short-term keep the normal colour.
            const auto sinceReset = i >= 2;
            auto colour = sinceReset && ! shownCounting ? p.textMuted : p.textPrimary;
            // While counting, a maximum of +0.2 dBTP is drawn as danger, -0.4 as a warning and
            // -1.0 in the normal colour. A peak that is not finite, with nothing measured yet,
            // keeps the colour chosen above.
            if (i == 4 && shownCounting && std::isfinite (truePeak))
                colour = truePeak > 0.0f ? p.danger : truePeak > truePeakCeiling ? p.warning : p.textPrimary;
            drawText (g, shownFigures[(size_t) i], { x, 54.0f, columnWidth, 30.0f }, look.strongFont (24.0f), colour);
            drawText (g, units[i], { x, 84.0f, columnWidth, 14.0f }, look.labelFont (11.0f), p.textSecondary);
            drawText (g, captions[i]->in (inFrench), { x, 99.0f, columnWidth, 15.0f }, look.bodyFont (12.0f), p.textSecondary);
        }
    }

    void LoudnessPage::paintGraph (juce::Graphics& g, juce::Rectangle<float> card)
    {
        const auto& p = getPalette();
        auto& look = LumoLookAndFeel::of (*this);
        const auto inFrench = common::isFrench();
        shared::drawCard (g, card);

        drawText (g, texts::graphTitle.in (inFrench), { 16.0f, card.getY() + 12.0f, card.getWidth() - 32.0f, 18.0f }, look.labelFont (13.0f),
            p.textSecondary, juce::Justification::centredLeft);
        const auto target = meter.getTarget();
        drawText (g, target != 0 ? texts::targetLufs (target, inFrench) : texts::noTarget.in (inFrench),
            { 16.0f, card.getY() + 12.0f, card.getWidth() - 32.0f, 18.0f }, look.bodyFont (12.0f), p.textSecondary, juce::Justification::centredRight);

        const auto plot = plotArea();
        const auto scaleFont = look.bodyFont (11.0f);

        // Every 10 LU, labelled on the left.
        for (float lufs = -10.0f; lufs > lowestShown; lufs -= 10.0f)
        {
            const auto y = yOf (lufs);
            g.setColour (p.cardBorder);
            g.fillRect (plot.getX(), y, plot.getWidth(), 1.0f);
            drawText (g, juce::String::fromUTF8 ("\xe2\x88\x92") + juce::String ((int) -lufs), { card.getX() + 8.0f, y - 8.0f, 32.0f, 16.0f }, scaleFont,
                p.textSecondary, juce::Justification::centredRight);
        }

        // The time under the plot: ten minutes ago, five, now.
        const std::pair<int, const shared::Text*> marks[] { { graphSeconds, &texts::tenMinutesAgo }, { graphSeconds / 2, &texts::fiveMinutesAgo }, { 0, &texts::now } };
        for (const auto& [ago, label] : marks)
        {
            const auto x = xOf (ago);
            // The end labels are aligned inwards and the middle one is centred, so their 100-pixel
            // boxes do not stick out of the plot's sides.
            const auto justification = ago == graphSeconds ? juce::Justification::centredLeft : ago == 0 ? juce::Justification::centredRight : juce::Justification::centred;
            const auto left = ago == graphSeconds ? x : ago == 0 ? x - 100.0f : x - 50.0f;
            drawText (g, label->in (inFrench), { left, plot.getBottom() + 6.0f, 100.0f, 16.0f }, scaleFont, p.textSecondary, justification);
        }

        // A target of 0 means none is set, so no line is drawn and the caption says so.
        if (target != 0)
        {
            const auto y = yOf ((float) target);
            const float dashes[] { 5.0f, 4.0f };
            g.setColour (p.success);
            g.drawDashedLine ({ plot.getX(), y, plot.getRight(), y }, dashes, 2, 1.5f);
        }

        std::int64_t total = 0;
        // The buffer holds graphSeconds entries, the most that is asked for here. Only the first
        // copied ones are valid for this paint; what follows may be left from an earlier one.
        const auto copied = meter.getHistory().copyLast (graphSeconds, seconds.data(), total);
        paintCurve (g, plot, copied);
    }

    // The seconds counted in the text colour, those before the stream played dimmed; a mark at
    // the top for each second whose true peak passed the ceiling (red above 0 dBTP).
    void LoudnessPage::paintCurve (juce::Graphics& g, const juce::Rectangle<float>& plot, int copied)
    {
        const auto& p = getPalette();
        juce::Path counted, notCounted;
        bool drawing[2] { false, false };

        for (int i = 0; i < copied; ++i)
        {
            const auto& second = seconds[(size_t) i];
            // The newest second is the last one copied. With 90 copied, the first is 89 seconds
            // ago and the last 0, so a short history hugs the right edge.
            const auto ago = copied - 1 - i;
            auto& path = second.counting ? counted : notCounted;
            auto& inPath = drawing[second.counting ? 0 : 1];
            // Going over to one path ends the run in the other. Without this, counting, not
            // counting, counting would join the two counted runs by a line straight across the
            // gap.
            drawing[second.counting ? 1 : 0] = false;

            // A peak's mark whatever the loudness (a click after silence has none to speak of).
            if (std::isfinite (second.truePeak) && second.truePeak > truePeakCeiling)
            {
                g.setColour (second.truePeak > 0.0f ? p.danger : p.warning);
                g.fillRect (xOf (ago) - 1.0f, plot.getY() - 8.0f, 2.0f, 6.0f);
            }

            // Silence breaks the curve instead of drawing it along the bottom, and the next second
            // loud enough starts a new piece. Values above highestShown are kept, and yOf() holds
            // them at the top edge.
            if (! std::isfinite (second.shortTerm) || second.shortTerm < lowestShown)
            {
                inPath = false;
                continue;
            }
            const juce::Point<float> point { xOf (ago), yOf (second.shortTerm) };
            if (inPath)
                path.lineTo (point);
            else
                path.startNewSubPath (point);
            inPath = true;
        }

        const juce::PathStrokeType stroke (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
        g.setColour (p.textMuted);
        // The dimmed curve goes first, so the counted one lies on top where their rounded ends
        // meet.
        g.strokePath (notCounted, stroke);
        g.setColour (p.accent);
        g.strokePath (counted, stroke);
    }

    // Only a click that began and ended on the reset makes one, as on the main view.
    void LoudnessPage::mouseDown (const juce::MouseEvent& event)
    {
        resetPressed = resetBounds().contains (event.getPosition());
    }

    void LoudnessPage::mouseUp (const juce::MouseEvent& event)
    {
        // The flag is cleared by every release, inside the button or not, so a press dragged away
        // cannot make a later release count.
        if (std::exchange (resetPressed, false) && resetBounds().contains (event.getPosition()))
        {
            // This only asks for the reset. The figures on the page stay as they are until an
            // update() reads new ones from the meter.
            meter.requestReset();
            repaint();
        }
    }

} // namespace lumo::editor::pages
