/*
 * Shows the server's state and address on a card that folds to one row. refreshTexts applies
 * texts, colours and the address, and has to run before the panel first appears, because the
 * constructor sets none of them. After that updateStatus polls the server, the mix and the
 * settings on each tick, caches the resulting words for the paint methods, and calls refreshTexts
 * when the address changes or the copy confirmation expires. Folding and the how-to change the
 * wanted height, which the owner learns through onHeightChanged. The server, mix and settings are
 * held by reference and must outlive the panel.
 */
#include "ObsPanel.h"

#include "../shared/LumoLookAndFeel.h"
#include "../shared/Texts.h"
#include "../shared/WrappedText.h"
#include "../../common/Language.h"
#include "../../dsp/MixReadout.h"
#include "../../server/ServerHost.h"
#include "../../settings/UserSettings.h"

namespace lumo::editor::mainview
{
    using shared::drawCard;
    using shared::drawLines;
    using shared::getPalette;
    using shared::LumoLookAndFeel;
    using shared::AirWords;
    using shared::Text;
    using shared::wrapText;
    namespace texts = shared::texts;

    namespace
    {
        constexpr juce::uint32 copiedMs = 2500;
        constexpr int collapsedHeight = 50, openHeight = 166, howToHeight = 238;
        // While the card is open, only this top strip folds it, so clicks on the status text below
        // do nothing.
        constexpr int toggleBand = 40;

        juce::String titleText() { return texts::outputToObs.get(); }

        // With shortened set, a line too wide for its area ends in an ellipsis.
        void drawLine (juce::Graphics& g, const juce::String& line, juce::Rectangle<float> area, const juce::Font& font,
            juce::Colour colour, bool shortened, juce::Justification justification = juce::Justification::centredLeft)
        {
            g.setFont (font);
            g.setColour (colour);
            g.drawText (line, area, justification, shortened);
        }
    }

    ObsPanel::ObsPanel (const server::ServerHost& serverHost, const dsp::MixReadout& mixReadout, settings::UserSettings& userSettings)
        : server (serverHost),
          mix (mixReadout),
          settings (userSettings)
    {
        addressField.setReadOnly (true);
        addressField.setCaretVisible (false);
        addressField.setWantsKeyboardFocus (false);
        addressField.setJustification (juce::Justification::centredLeft);
        addressField.setIndents (12, 0);
        addAndMakeVisible (addressField);

        copyButton.getProperties().set ("variant", "go");
        copyButton.setWantsKeyboardFocus (false);
        copyButton.onClick = [this]
        { copyAddress(); };
        addAndMakeVisible (copyButton);

        howToLink.onClick = [this]
        { toggleHowTo(); };
        addAndMakeVisible (howToLink);

        collapsed = settings.isObsCollapsed();
        showChildren();
    }

    int ObsPanel::getWantedHeight() const noexcept
    {
        // howToOpen survives folding: a card folded with the steps showing goes 238, 50 and back
        // to 238.
        return collapsed ? collapsedHeight : howToOpen ? howToHeight
                                                       : openHeight;
    }

    //==============================================================================
    void ObsPanel::refreshTexts()
    {
        const auto& p = getPalette();
        addressField.setFont (LumoLookAndFeel::of (*this).bodyFont (14.0f));
        addressField.setColour (juce::TextEditor::textColourId, p.textPrimary);
        addressField.setText (server.getUrl(), juce::dontSendNotification);
        // setColour affects only text entered later, so after a theme change the text already in
        // the field has to be recoloured.
        addressField.applyColourToAllText (p.textPrimary);

        // Without a server there is nothing to copy; the detail line says why.
        copyButton.setEnabled (addressField.getText().isNotEmpty());

        // Zero means no confirmation is pending.
        const auto copied = copiedUntilMs != 0 && juce::Time::getMillisecondCounter() < copiedUntilMs;
        copyButton.setButtonText (copied ? texts::addressCopied.get() : texts::copyAddress.get());

        howToLink.setContent (texts::howToAdd.get(), p.accent, false, true, howToOpen);
        // The link's ideal width depends on the content just set, so its bounds are worked out
        // again.
        resized();

        // An empty shownFacts differs from any facts, so updateStatus rebuilds the words and takes
        // the status colour from the current palette even when the server's state is the same.
        shownFacts.reset();
        updateStatus();
    }

    // This and refreshTexts call each other. The nesting ends because the expired confirmation is
    // cleared before the call, and refreshTexts puts the server's address in the field before it
    // calls back here.
    void ObsPanel::updateStatus()
    {
        // The one summary of what OBS plays, in the words every place of the window uses.
        const AirWords::Facts facts { server.getAir(), server.getProblem(), mix.getStreamSampleRate(), settings.getSaveProblem() };
        const auto french = common::isFrench();
        // The language is compared too, because a switch changes the words while the facts stay
        // equal.
        if (facts != shownFacts || french != shownInFrench)
        {
            shownFacts = facts;
            shownInFrench = french;
            words = AirWords::of (facts, french);
            statusText = words.headline;
            detailText = words.detail;
            statusColour = words.in (getPalette());
            repaint();
        }

        if (copiedUntilMs != 0 && juce::Time::getMillisecondCounter() >= copiedUntilMs)
        {
            // Must be cleared before refreshTexts, whose nested updateStatus would otherwise find
            // the same expired time and recurse again.
            copiedUntilMs = 0;
            refreshTexts();
        }

        // Catches an address that appears, changes or goes away while the editor is open; the copy
        // button's enabled state follows in refreshTexts.
        if (server.getUrl() != addressField.getText())
            refreshTexts();
    }

    //==============================================================================
    void ObsPanel::copyAddress()
    {
        juce::SystemClipboard::copyTextToClipboard (server.getUrl());
        // Another click during the confirmation starts the 2.5 seconds again. updateStatus
        // restores the button's text at the first tick after they end.
        copiedUntilMs = juce::Time::getMillisecondCounter() + copiedMs;
        refreshTexts();
    }

    void ObsPanel::toggleHowTo()
    {
        howToOpen = ! howToOpen;
        // Updates the link for the new state and, through the forced status update, repaints the
        // card. When the owner is called next, getWantedHeight already gives the new height.
        refreshTexts();
        if (onHeightChanged != nullptr)
            onHeightChanged();
    }

    bool ObsPanel::isInToggleBand (int y) const noexcept
    {
        // y can be negative or past the bottom, since a drag that began here reports its release
        // here even when it ends outside.
        return y >= 0 && y < (collapsed ? getHeight() : toggleBand);
    }

    void ObsPanel::toggleCollapsed()
    {
        collapsed = ! collapsed;
        // Saved at once, so a panel created later starts in the same state.
        settings.setObsCollapsed (collapsed);
        showChildren();
        // The card needs a repaint of its own here: the owner may not be listening, and the facts
        // behind the status have not changed.
        repaint();
        if (onHeightChanged != nullptr)
            onHeightChanged();
    }

    void ObsPanel::showChildren()
    {
        // The children lie below the folded height, and hiding them also keeps them from taking
        // clicks or focus.
        for (auto* child : std::initializer_list<juce::Component*> { &addressField, &copyButton, &howToLink })
            child->setVisible (! collapsed);
    }

    juce::String ObsPanel::getTooltip()
    {
        // Open, the card already shows the detail line, so the tooltip is empty.
        return collapsed ? words.tooltip() : juce::String();
    }

    void ObsPanel::mouseMove (const juce::MouseEvent& event)
    {
        setMouseCursor (isInToggleBand (event.y) ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    }

    void ObsPanel::mouseUp (const juce::MouseEvent& event)
    {
        if (isInToggleBand (event.y))
            toggleCollapsed();
    }

    //==============================================================================
    void ObsPanel::resized()
    {
        const auto w = getWidth();
        // The button keeps 16 px to the right edge and 8 px to the field. At width 400 the field
        // spans 16 to 226 and the button 234 to 384.
        copyButton.setBounds (w - 166, 96, 150, 36);
        addressField.setBounds (16, 96, w - 190, 36);
        howToLink.setBounds (16, 142, howToLink.getIdealWidth() + 4, 20);
    }

    void ObsPanel::paint (juce::Graphics& g)
    {
        drawCard (g, getLocalBounds().toFloat());
        paintChevron (g);

        if (collapsed)
            paintCollapsed (g);
        else
            paintExpanded (g);
    }

    void ObsPanel::paintChevron (juce::Graphics& g)
    {
        const auto x = (float) getWidth() - 24.0f;
        const auto y = collapsed ? (float) getHeight() / 2.0f : 23.0f;
        // y grows downwards, so a positive tip puts the middle point lowest and the chevron points
        // down to unfold; a negative one points it up.
        const auto tip = collapsed ? 2.5f : -2.5f;

        juce::Path chevron;
        chevron.startNewSubPath (x - 5.0f, y - tip);
        chevron.lineTo (x, y + tip);
        chevron.lineTo (x + 5.0f, y - tip);
        g.setColour (getPalette().accent);
        g.strokePath (chevron, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    void ObsPanel::paintCollapsed (juce::Graphics& g)
    {
        const auto& p = getPalette();
        auto& look = LumoLookAndFeel::of (*this);
        const auto titleFont = look.labelFont (13.0f);
        // The title's width depends on the language, so the dot and the status text are placed
        // from its measured end.
        const auto t = juce::GlyphArrangement::getStringWidth (titleFont, titleText());
        const auto w = (float) getWidth();
        const auto middle = (float) getHeight() / 2.0f;

        drawLine (g, titleText(), { 16.0f, middle - 9.0f, t + 4.0f, 18.0f }, titleFont, p.textSecondary, false);

        // A faint halo, 46 of 255 in alpha, around the solid dot. Both are centred at t + 39.5.
        g.setColour (statusColour.withAlpha ((juce::uint8) 46));
        g.fillEllipse (t + 30.0f, middle - 9.5f, 19.0f, 19.0f);
        g.setColour (statusColour);
        g.fillEllipse (t + 34.0f, middle - 5.5f, 11.0f, 11.0f);

        // The area ends 40 px before the right edge, clear of the chevron, which starts at 29 px
        // from it.
        drawLine (g, statusText, { t + 55.0f, middle - 10.0f, w - t - 95.0f, 20.0f }, look.strongFont (14.0f), p.textPrimary, true);
    }

    void ObsPanel::paintExpanded (juce::Graphics& g)
    {
        const auto& p = getPalette();
        auto& look = LumoLookAndFeel::of (*this);
        const auto w = (float) getWidth();

        drawLine (g, titleText(), { 16.0f, 14.0f, w - 60.0f, 18.0f }, look.labelFont (13.0f), p.textSecondary, false);

        g.setColour (statusColour.withAlpha ((juce::uint8) 46));
        // The halo and the dot share the centre (24.5, 58.5).
        g.fillEllipse (13.0f, 47.0f, 23.0f, 23.0f);
        g.setColour (statusColour);
        g.fillEllipse (18.0f, 52.0f, 13.0f, 13.0f);

        drawLine (g, statusText, { 44.0f, 42.0f, w - 60.0f, 22.0f }, look.strongFont (16.0f), p.textPrimary, true);
        // A server message runs to two lines, still above the address row at 96.
        const auto detailFont = look.bodyFont (12.5f);
        // Wrapped at the same width, w - 60, as the areas it is drawn in below; the two must
        // change together.
        const auto detailLines = wrapText (detailFont, detailText, detailWidth());
        g.setFont (detailFont);
        g.setColour (p.textSecondary);
        drawLines (g, detailLines, detailMaxLines,
            detailLines.size() > 1 ? juce::Rectangle<float> (44.0f, 63.0f, w - 60.0f, 16.0f) : juce::Rectangle<float> (44.0f, 64.0f, w - 60.0f, 18.0f),
            15.0f, juce::Justification::centredLeft);

        if (! howToOpen)
            return;

        for (int i = 0; i < (int) std::size (texts::howToSteps); ++i)
        {
            // Rows start below the link, which ends at 162. The third runs from 218 to 236, so
            // howToHeight has room for three steps and a fourth would need more.
            const auto y = 174.0f + 22.0f * (float) i;
            drawLine (g, juce::String (i + 1), { 16.0f, y, 18.0f, 18.0f }, look.strongFont (12.5f), p.accent, false);
            drawLine (g, texts::howToSteps[i].get(), { 34.0f, y, w - 50.0f, 18.0f }, look.bodyFont (12.5f), p.textSecondary, true);
        }
    }

} // namespace lumo::editor::mainview
