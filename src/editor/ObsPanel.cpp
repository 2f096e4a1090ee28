#include "ObsPanel.h"

#include "LumoLookAndFeel.h"
#include "WrappedText.h"
#include "../common/Language.h"
#include "../processor/LumoProcessor.h"

namespace lumo::editor
{
    namespace
    {
        constexpr juce::uint32 copiedMs = 2500;
        constexpr int collapsedHeight = 50, openHeight = 166, howToHeight = 238;
        constexpr int toggleBand = 40;

        juce::String text (const char* french, const char* english) { return common::chooseText (french, english); }

        juce::String titleText() { return text ("Sortie vers OBS", "Output to OBS"); }

        void drawLine (juce::Graphics& g, const juce::String& line, juce::Rectangle<float> area, const juce::Font& font,
                       juce::Colour colour, bool shortened, juce::Justification justification = juce::Justification::centredLeft)
        {
            g.setFont (font);
            g.setColour (colour);
            g.drawText (line, area, justification, shortened);
        }
    }

    ObsPanel::ObsPanel (processor::LumoProcessor& owner)
        : processor (owner)
    {
        addressField.setReadOnly (true);
        addressField.setCaretVisible (false);
        addressField.setWantsKeyboardFocus (false);
        addressField.setJustification (juce::Justification::centredLeft);
        addressField.setIndents (12, 0);
        addAndMakeVisible (addressField);

        copyButton.getProperties().set ("variant", "go");
        copyButton.setWantsKeyboardFocus (false);
        copyButton.onClick = [this] { copyAddress(); };
        addAndMakeVisible (copyButton);

        howToLink.onClick = [this] { toggleHowTo(); };
        addAndMakeVisible (howToLink);

        collapsed = processor.getSettings().getValue ("obsCollapsed", "0") == "1";
        showChildren();
    }

    int ObsPanel::getWantedHeight() const noexcept
    {
        return collapsed ? collapsedHeight : howToOpen ? howToHeight : openHeight;
    }

    juce::String ObsPanel::rateText (double sampleRate, bool french)
    {
        const auto kilohertz = sampleRate / 1000.0;
        auto rate = std::abs (sampleRate - 44100.0) <= 1.0 ? juce::String (kilohertz, 1) : juce::String (kilohertz, 0);
        return french ? rate.replaceCharacter ('.', ',') : rate;
    }

    //==============================================================================
    void ObsPanel::refreshTexts()
    {
        const auto& p = getPalette();
        addressField.setFont (LumoLookAndFeel::of (*this).bodyFont (14.0f));
        addressField.setColour (juce::TextEditor::textColourId, p.textPrimary);
        addressField.setText (processor.getObsUrl(), juce::dontSendNotification);
        addressField.applyColourToAllText (p.textPrimary);

        // Without a server there is nothing to copy; the detail line says why.
        copyButton.setEnabled (addressField.getText().isNotEmpty());

        const auto copied = copiedUntilMs != 0 && juce::Time::getMillisecondCounter() < copiedUntilMs;
        copyButton.setButtonText (copied ? text ("Adresse copi\xc3\xa9" "e", "Copied") : text ("Copier l\xe2\x80\x99" "adresse", "Copy address"));

        howToLink.setContent (text ("Comment l\xe2\x80\x99" "ajouter dans OBS ?", "How to add it in OBS?"), p.accent, false, true, howToOpen);
        resized();

        shownState = -1;
        updateStatus();
    }

    void ObsPanel::updateStatus()
    {
        const auto error = processor.getServerError();
        const auto state = error.isNotEmpty() ? unavailable : processor.isObsConnected() ? receiving : waiting;

        // A second failure (another busy port, then the automatic range) changes the text, not the state.
        if (state != shownState || (state == unavailable && error != detailText))
        {
            const auto& p = getPalette();
            shownState = state;

            if (state == unavailable)
            {
                statusText = text ("Sortie indisponible", "Output unavailable");
                detailText = error;
                statusColour = p.danger;
            }
            else if (state == receiving)
            {
                const auto french = common::isFrench();
                statusText = text ("OBS re\xc3\xa7oit le son", "OBS is receiving audio");
                detailText = rateText (processor.getStreamSampleRate(), french)
                           + (french ? juce::String::fromUTF8 (" kHz st\xc3\xa9r\xc3\xa9o, sans compression") : juce::String (" kHz stereo, uncompressed"));
                statusColour = p.success;
            }
            else
            {
                statusText = text ("En attente d\xe2\x80\x99OBS", "Waiting for OBS");
                detailText = text ("Ajoutez une source Navigateur avec cette adresse dans OBS.", "Add a Browser source with this address in OBS.");
                statusColour = p.warning;
            }
            repaint();
        }

        if (copiedUntilMs != 0 && juce::Time::getMillisecondCounter() >= copiedUntilMs)
        {
            copiedUntilMs = 0;
            refreshTexts();
        }

        if (processor.getObsUrl() != addressField.getText())
            refreshTexts();
    }

    //==============================================================================
    void ObsPanel::copyAddress()
    {
        juce::SystemClipboard::copyTextToClipboard (processor.getObsUrl());
        copiedUntilMs = juce::Time::getMillisecondCounter() + copiedMs;
        refreshTexts();
    }

    void ObsPanel::toggleHowTo()
    {
        howToOpen = ! howToOpen;
        refreshTexts();
        if (onHeightChanged != nullptr)
            onHeightChanged();
    }

    bool ObsPanel::isInToggleBand (int y) const noexcept
    {
        return y >= 0 && y < (collapsed ? getHeight() : toggleBand);
    }

    void ObsPanel::toggleCollapsed()
    {
        collapsed = ! collapsed;
        processor.writeSetting ("obsCollapsed", collapsed ? "1" : "0");
        showChildren();
        repaint();
        if (onHeightChanged != nullptr)
            onHeightChanged();
    }

    void ObsPanel::showChildren()
    {
        for (auto* child : std::initializer_list<juce::Component*> { &addressField, &copyButton, &howToLink })
            child->setVisible (! collapsed);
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
        const auto t = juce::GlyphArrangement::getStringWidth (titleFont, titleText());
        const auto w = (float) getWidth();
        const auto middle = (float) getHeight() / 2.0f;

        drawLine (g, titleText(), { 16.0f, middle - 9.0f, t + 4.0f, 18.0f }, titleFont, p.textSecondary, false);

        g.setColour (statusColour.withAlpha ((juce::uint8) 46));
        g.fillEllipse (t + 30.0f, middle - 9.5f, 19.0f, 19.0f);
        g.setColour (statusColour);
        g.fillEllipse (t + 34.0f, middle - 5.5f, 11.0f, 11.0f);

        drawLine (g, statusText, { t + 55.0f, middle - 10.0f, w - t - 95.0f, 20.0f }, look.strongFont (14.0f), p.textPrimary, true);
    }

    void ObsPanel::paintExpanded (juce::Graphics& g)
    {
        const auto& p = getPalette();
        auto& look = LumoLookAndFeel::of (*this);
        const auto w = (float) getWidth();

        drawLine (g, titleText(), { 16.0f, 14.0f, w - 60.0f, 18.0f }, look.labelFont (13.0f), p.textSecondary, false);

        g.setColour (statusColour.withAlpha ((juce::uint8) 46));
        g.fillEllipse (13.0f, 47.0f, 23.0f, 23.0f);
        g.setColour (statusColour);
        g.fillEllipse (18.0f, 52.0f, 13.0f, 13.0f);

        drawLine (g, statusText, { 44.0f, 42.0f, w - 60.0f, 22.0f }, look.strongFont (16.0f), p.textPrimary, true);
        // A server message runs to two lines, still above the address row at 96.
        const auto detailFont = look.bodyFont (12.5f);
        const auto detailLines = wrapText (detailFont, detailText, detailWidth());
        g.setFont (detailFont);
        g.setColour (p.textSecondary);
        drawLines (g, detailLines, detailMaxLines,
                   detailLines.size() > 1 ? juce::Rectangle<float> (44.0f, 63.0f, w - 60.0f, 16.0f) : juce::Rectangle<float> (44.0f, 64.0f, w - 60.0f, 18.0f),
                   15.0f, juce::Justification::centredLeft);

        if (! howToOpen)
            return;

        const juce::String steps[] {
            text ("Dans OBS : Sources, +, Navigateur.", "In OBS: Sources, +, Browser."),
            text ("Collez l\xe2\x80\x99" "adresse dans le champ URL.", "Paste the address into the URL field."),
            text ("Cochez \xc2\xab Contr\xc3\xb4ler l\xe2\x80\x99" "audio via OBS \xc2\xbb, puis validez.",
                  "Tick \"Control audio via OBS\", then click OK.")
        };
        for (int i = 0; i < 3; ++i)
        {
            const auto y = 174.0f + 22.0f * (float) i;
            drawLine (g, juce::String (i + 1), { 16.0f, y, 18.0f, 18.0f }, look.strongFont (12.5f), p.accent, false);
            drawLine (g, steps[i], { 34.0f, y, w - 50.0f, 18.0f }, look.bodyFont (12.5f), p.textSecondary, true);
        }
    }

} // namespace lumo::editor
