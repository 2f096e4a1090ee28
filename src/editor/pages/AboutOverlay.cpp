/*
 * Dims the whole editor and draws a centred card with the wordmark, version, web link and licence
 * notices. Every position derives from cardBounds, so painting, child layout and the outside-click
 * test agree at any window size. refresh supplies the button and link texts, so it has to run
 * before the overlay is shown and again when the language or theme changes. Closing is left to the
 * owner: the button and a click outside the card only call onClose.
 */
#include "AboutOverlay.h"

#include "../shared/LumoLookAndFeel.h"
#include "../shared/Texts.h"
#include "../shared/Wordmark.h"
#include "../shared/WrappedText.h"

namespace lumo::editor::pages
{
    using shared::drawLines;
    using shared::drawWordmark;
    using shared::getPalette;
    using shared::LumoLookAndFeel;
    using shared::parseLogoPath;
    using shared::wrapText;
    namespace texts = shared::texts;

    AboutOverlay::AboutOverlay()
    {
        closeButton.setWantsKeyboardFocus (false);
        closeButton.onClick = [this]
        {
            if (onClose != nullptr)
                onClose();
        };
        addAndMakeVisible (closeButton);

        webLink.onClick = []
        { juce::URL (makerAddress).launchInDefaultBrowser(); };
        addAndMakeVisible (webLink);

        // Parsed once here and kept, since paint needs it each time the card is redrawn.
        logoPath = parseLogoPath();

        // The meters go on moving under the card: each of their repaints would otherwise run the
        // card's whole paint again (its text laid out line by line) where they overlap it. The card
        // is drawn once into an image, again only when it changes (refresh, a new size).
        setBufferedToImage (true);
    }

    juce::Rectangle<int> AboutOverlay::cardBounds() const noexcept
    {
        const auto w = getWidth(), h = getHeight();
        // The card is at most 452 by 404 and keeps 20 px free on each side in a smaller window: at
        // width 400 it is 360 wide and starts at x = 20.
        const auto cw = juce::jmin (452, w - 40);
        const auto ch = juce::jmin (404, h - 40);
        return { (w - cw) / 2, (h - ch) / 2, cw, ch };
    }

    juce::StringArray AboutOverlay::licenceNotices()
    {
        juce::StringArray notices;
        for (const auto& notice : texts::licenceNotices)
            notices.add (notice.get());
        return notices;
    }

    juce::Rectangle<float> AboutOverlay::noticesArea() const noexcept
    {
        // Between the separator and the close button.
        const auto card = cardBounds().toFloat();
        // The close button starts 56 px above the card's bottom, so ending at 68 leaves a 12 px
        // gap. A full card of 404 gives 134 px for the notices; below 270 the height stops at 0
        // instead of going negative.
        return { card.getX() + 24.0f, card.getY() + 202.0f, card.getWidth() - 48.0f, juce::jmax (card.getHeight() - 202.0f - 68.0f, 0.0f) };
    }

    void AboutOverlay::refresh()
    {
        closeButton.setButtonText (texts::close.get());
        webLink.setContent (makerHost, getPalette().accent, true, false, false);
        // The link is laid out from its ideal width, which is known only once its content is set.
        resized();
        repaint();
    }

    void AboutOverlay::resized()
    {
        const auto card = cardBounds();
        const auto lw = webLink.getIdealWidth();
        // The right edge lands 24 px inside the card, the same margin as on the left.
        webLink.setBounds (card.getRight() - lw - 26, card.getY() + 82, lw + 2, 20);
        closeButton.setBounds (card.getRight() - 120, card.getBottom() - 56, 96, 34);
    }

    void AboutOverlay::mouseUp (const juce::MouseEvent& event)
    {
        // Clicks on the button and the link go to those children and do not arrive here. The test
        // uses the point of release.
        if (! cardBounds().contains (event.getPosition()) && onClose != nullptr)
            onClose();
    }

    void AboutOverlay::paint (juce::Graphics& g)
    {
        const auto& p = getPalette();
        auto& look = LumoLookAndFeel::of (*this);
        const auto card = cardBounds();
        const auto x = (float) card.getX(), y = (float) card.getY();
        const auto cw = (float) card.getWidth(), ch = (float) card.getHeight();

        g.fillAll (juce::Colour (0xA8080706));
        juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 153), 30, { 0, 12 }).drawForRectangle (g, card);

        g.setColour (p.cardFill);
        g.fillRoundedRectangle (card.toFloat(), 12.0f);
        g.setColour (p.cardBorder);
        // Inset by half a pixel so that the 1 px outline fills whole pixels. The floors keep the
        // size from going negative on a tiny card.
        g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (cw - 1.0f, 0.0f), juce::jmax (ch - 1.0f, 0.0f), 12.0f, 1.0f);

        drawWordmark (g, look, logoPath, x + 24.0f, y + 22.0f, 46.0f, 1.35f);

        g.setColour (p.textSecondary);
        g.setFont (look.bodyFont (13.0f));
        // Limited to the left half, because the web link shares this row at the right.
        g.drawText (texts::version.get() + juce::String (JucePlugin_VersionString), juce::Rectangle<float> (x + 24.0f, y + 82.0f, (cw - 48.0f) * 0.5f, 20.0f),
            juce::Justification::centredLeft, false);
        // At most two lines, and a scale of 1.0 keeps the letters from being squeezed to fit.
        g.drawFittedText (texts::aboutLine.get(),
            juce::Rectangle<float> (x + 24.0f, y + 110.0f, cw - 48.0f, 38.0f).toNearestInt(), juce::Justification::topLeft, 2, 1.0f);

        g.setColour (p.cardBorder);
        g.fillRect (juce::Rectangle<float> (x + 24.0f, y + 160.0f, cw - 48.0f, 1.0f));

        paintNotices (g);
    }

    void AboutOverlay::paintNotices (juce::Graphics& g)
    {
        const auto& p = getPalette();
        auto& look = LumoLookAndFeel::of (*this);
        const auto area = noticesArea();

        g.setColour (p.textSecondary);
        g.setFont (look.labelFont (13.0f));
        // The heading sits above the notices area, so it is drawn before the clip is set.
        g.drawText (texts::licences.get(), area.withY (area.getY() - 26.0f).withHeight (18.0f), juce::Justification::centredLeft, false);

        // Clipped to its area: a very small window shortens the card, never the close button's room.
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (area.getSmallestIntegerContainer());
        const auto font = look.bodyFont (noticeFontHeight);
        g.setFont (font);
        g.setColour (p.textMuted);

        auto top = area.getY();
        for (const auto& notice : licenceNotices())
        {
            const auto lines = wrapText (font, notice, area.getWidth());
            // The line limit is the notice's own line count, so none is dropped here; what runs
            // past the area is cut by the clip.
            drawLines (g, lines, lines.size(), area.withY (top).withHeight (noticeLineStep), noticeLineStep, juce::Justification::centredLeft);
            // Moves down by the lines actually used, so a notice that wraps to three lines pushes
            // the next one three steps and a gap lower.
            top += noticeLineStep * (float) lines.size() + noticeGap;
        }
    }

} // namespace lumo::editor::pages
