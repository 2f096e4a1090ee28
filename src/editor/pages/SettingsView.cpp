/*
 * Shows the settings in two sections that share one page: a general one with appearance, output
 * and a MIDI summary, and one with the MIDI learn rows. showSection() switches between them, while
 * refresh(), run on each tick and after the page's own changes, brings button texts and the
 * remembered state up to date and repaints when something painted differs. Buttons are child
 * components; the themes, sizes, targets and drawing choice are only painted, so mouseUp() finds
 * them through the same bounds the painting uses. MIDI, port and loudness target changes go
 * straight to their objects, whereas theme, size and drawing choices are handed to the owner
 * through callbacks.
 */
#include "SettingsView.h"

#include "../shared/LumoLookAndFeel.h"
#include "../shared/Texts.h"
#include "../../common/Language.h"
#include "../../dsp/LoudnessMeter.h"
#include "../../midi/MidiMapping.h"
#include "../../midi/MidiRemote.h"
#include "../../server/ServerHost.h"

namespace lumo::editor::pages
{
    using shared::drawCard;
    using shared::getPalette;
    using shared::LumoLookAndFeel;
    using shared::themeCount;
    using shared::themeIndex;
    namespace texts = shared::texts;

    namespace
    {
        constexpr int rows = SettingsView::midiRows;

        // The output card holds the port row and the loudness target's; the MIDI card below it
        // says how many controls are learnt and opens the MIDI section, where the learn rows
        // stand with the feedback switch on the title row (as the interface size is on the
        // appearance card's). Both sections fit the window the main view has with the OBS panel
        // open, with room to spare under the general one's cards.
        constexpr int outputCardHeight = 116;
        // The port row ends at 218, a hairline follows at 224 and this row runs from 228 to 258,
        // inside the card that ends at 148 + 116 = 264.
        constexpr int targetRowTop = 228;
        // Works out at 276, 12 pixels under the output card, so the summary ends at 340.
        constexpr int midiSummaryTop = 148 + outputCardHeight + 12, midiSummaryHeight = 64;
        constexpr int midiCardHeight = 36 + 40 * rows + 12;
        constexpr int backTop = midiCardHeight + 12;

        // A row's number is handed to MidiRemote as the control's number, so there must be exactly
        // one row for each control.
        static_assert (rows == lumo::midi::midicontrol::count);
        static_assert (midiSummaryTop + midiSummaryHeight <= SettingsView::smallestHeight);
        static_assert (backTop + 28 <= SettingsView::smallestHeight);

        // In the MIDI section the card opens the page.
        int rowTop (int row) noexcept { return 36 + 40 * row; }

        // These tables are indexed by row and by theme; a missing entry stops the build rather
        // than being read past the end.
        static_assert (std::size (texts::midiRows) == rows);
        static_assert (std::size (texts::themeNames) == themeCount);

        void drawLine (juce::Graphics& g, const juce::String& line, juce::Rectangle<float> area, const juce::Font& font,
            juce::Colour colour, juce::Justification justification, bool withEllipsis = false)
        {
            g.setFont (font);
            g.setColour (colour);
            g.drawText (line, area, justification, withEllipsis);
        }
    }

    // The server, the MIDI remote and the meter are kept by reference and have to outlive the
    // view.
    SettingsView::SettingsView (server::ServerHost& serverHost, midi::MidiRemote& midiRemote, dsp::LoudnessMeter& loudnessMeter)
        : portPicker (serverHost),
          server (serverHost),
          midi (midiRemote),
          loudness (loudnessMeter)
    {
        // Makes each button visible; the showSection() call further down then hides those of the
        // other section.
        auto setUp = [this] (juce::TextButton& button)
        {
            button.getProperties().set ("variant", "small");
            button.setWantsKeyboardFocus (false);
            addAndMakeVisible (button);
        };

        for (int row = 0; row < rows; ++row)
        {
            setUp (learnButtons[(size_t) row]);
            // The row is captured by value, as the loop variable is gone by the time of the click.
            learnButtons[(size_t) row].onClick = [this, row]
            {
                midi.arm (row);
                refresh();
            };
            setUp (clearButtons[(size_t) row]);
            clearButtons[(size_t) row].onClick = [this, row]
            {
                midi.clearMapping (row);
                // No row has the number -2, so refresh() finds a difference and lays the buttons
                // out again.
                laidOutLearnTarget = -2;
                refresh();
                repaint();
            };
        }

        setUp (portButton);
        portButton.onClick = [this]
        { togglePortPicker(); };
        setUp (feedbackButton);
        // Replaces the "small" that setUp() has just stored, so it has to come after it.
        feedbackButton.getProperties().set ("variant", "switch");
        feedbackButton.onClick = [this]
        {
            midi.toggleFeedback();
            refresh();
        };
        setUp (openMidiButton);
        openMidiButton.onClick = [this]
        { showSection (Section::midi); };
        setUp (backButton);
        backButton.onClick = [this]
        { showSection (Section::general); };
        // Runs before the view has a size; resized() lays the buttons out again once it has one.
        // The picker is still hidden here, so closing it does nothing.
        showSection (Section::general);

        // Added without being shown, and after the buttons, so that it lies above them.
        addChildComponent (portPicker);
        portPicker.onPortChosen = [this] (int port)
        {
            // The popup goes first, then the server takes the port, so that refresh() reads the
            // new setting and the owner hears of the change once it is in place.
            closePortPicker();
            server.setPort (port);
            refresh();
            if (onProjectChanged != nullptr)
                onProjectChanged();
        };
    }

    //==============================================================================
    void SettingsView::refresh()
    {
        // Learning can end without a click on this page, when a control is moved, so the armed row
        // is asked for at each call instead of being remembered from arm().
        const auto armed = midi.getLearnTarget();

        for (int row = 0; row < rows; ++row)
        {
            auto& learn = learnButtons[(size_t) row];
            const auto learnText = armed == row ? texts::moveAControl.get() : texts::learn.get();
            if (learn.getButtonText() != learnText)
                learn.setButtonText (learnText);

            auto& clear = clearButtons[(size_t) row];
            // Clear is offered only where there is a mapping to remove. While its row is armed it
            // is hidden, as the wider learn button takes over the row.
            clear.setVisible (section == Section::midi && midi.getMapping (row) >= 0 && armed != row);
            clear.setButtonText (texts::clear.get());
        }

        feedbackButton.setButtonText (midi.isFeedbackOn() ? texts::on.get() : texts::off.get());
        // With a notification this would act as a click, and onClick would switch the feedback
        // over again.
        feedbackButton.setToggleState (midi.isFeedbackOn(), juce::dontSendNotification);
        openMidiButton.setButtonText (texts::openMidi.get());
        backButton.setButtonText (texts::backToSettings.get());

        const auto port = server.getPort();
        // A port of 0 is the automatic setting and is shown as a word, not as a number.
        portButton.setButtonText (port != 0 ? juce::String (port) : texts::automaticPort.get());

        const auto problem = server.getProblem();
        // The row shows either what went wrong or, when all is well, the server's address.
        const auto newStatus = problem.isProblem() ? texts::serverProblemShort (problem, common::isFrench()) : server.getUrl();

        // The armed row's button is 160 pixels wide instead of 96, so a change of the armed row
        // needs a new layout. The value is stored first, so the layout runs once for each change.
        if (armed != laidOutLearnTarget)
        {
            laidOutLearnTarget = armed;
            layOutButtons();
        }

        // The editor's tick calls this every 33 ms: the page is painted again only when what it
        // shows changed (a learnt mapping, the port row), as the main view is.
        std::array<int, rows> mappings {};
        for (int row = 0; row < rows; ++row)
            mappings[(size_t) row] = midi.getMapping (row);

        const auto target = loudness.getTarget();
        // Compares only what paint() draws itself; buttons repaint on their own when their text or
        // state changes. A new painted value that can change between ticks needs a place in this
        // test and in the copies below.
        if (newStatus != statusText || problem.isProblem() != portProblem || mappings != shownMappings || armed != shownArmed
            || target != shownLoudnessTarget)
        {
            statusText = newStatus;
            portProblem = problem.isProblem();
            shownMappings = mappings;
            shownArmed = armed;
            shownLoudnessTarget = target;
            repaint();
        }
    }

    void SettingsView::togglePortPicker()
    {
        if (isPortPickerOpen())
        {
            closePortPicker();
            return;
        }

        // The right edges line up: with a view 600 wide the button ends at 584 and the popup spans
        // 284 to 584, 6 pixels under it. The size has to hold PortPicker's fixed grid.
        portPicker.setBounds (portButton.getRight() - 300, portButton.getBottom() + 6, 300, 280);
        portPicker.setVisible (true);
        portPicker.toFront (false);
        // The shadow lies outside the popup's bounds, so showing the popup does not redraw it; the
        // page has to.
        repaint(); // its shadow
    }

    void SettingsView::closePortPicker()
    {
        // showSection() calls this whether the popup is open or not; leaving here spares a
        // repaint.
        if (! portPicker.isVisible())
            return;
        portPicker.setVisible (false);
        repaint(); // its shadow
    }

    // Returns -1 for the gaps between cards and for anything above or below them. The heights
    // accepted, 44 to 121, are those of the cards in paintThemeCard().
    int SettingsView::themeCardAt (int x, int y) const noexcept
    {
        const auto cw = themeCardWidth();
        if (y <= 43 || y >= 122)
            return -1;

        for (int theme = 0; theme < themeCount; ++theme)
        {
            // The same formula as in paintAppearance(); if one changes, clicks miss the cards
            // unless the other follows.
            const auto left = 16 + theme * (cw + 10);
            if (x >= left && x < left + cw)
                return theme;
        }
        return -1;
    }

    void SettingsView::showSection (Section shown)
    {
        // Set before anything else, because refresh() reads it to decide which Clear buttons to
        // show.
        section = shown;
        closePortPicker();
        if (shown == Section::general)
            midi.cancelLearn();

        const auto general = shown == Section::general;
        for (auto* child : std::initializer_list<juce::Component*> { &portButton, &openMidiButton })
            child->setVisible (general);
        for (auto* child : std::initializer_list<juce::Component*> { &feedbackButton, &backButton })
            child->setVisible (! general);
        // Clear buttons are left out here, as refresh() sets their visibility from the mappings
        // too.
        for (auto& learn : learnButtons)
            learn.setVisible (! general);

        // Makes refresh() lay out the buttons even if the armed row is the same as before.
        laidOutLearnTarget = -2;
        refresh();
        repaint();
    }

    void SettingsView::mouseUp (const juce::MouseEvent& event)
    {
        // With the popup open, a click on the page beside it only closes it, so it cannot also
        // change the theme or target underneath.
        if (isPortPickerOpen())
        {
            closePortPicker();
            return;
        }

        // What follows tests places painted in the general section; in the MIDI one the same
        // points hold learn rows.
        if (section != Section::general)
            return;

        // Each lookup has its own value for a miss: -1 here, since 0 is the first theme, 0 for the
        // size and an empty optional for the target.
        if (const auto theme = themeCardAt (event.x, event.y); theme >= 0 && onThemeChosen != nullptr)
            onThemeChosen (theme);

        if (const auto percent = interfaceSizeAt (event.x, event.y); percent > 0 && onInterfaceSizeChosen != nullptr)
            onInterfaceSizeChosen (percent);

        // An optional is needed because 0 is a target setting too, the one that means none.
        if (const auto target = loudnessTargetAt (event.x, event.y); target.has_value())
        {
            loudness.setTarget (*target);
            refresh();
            if (onProjectChanged != nullptr)
                onProjectChanged();
        }

        // Hands over the opposite of what is shown. The mark itself changes only when
        // showSoftwareDrawing() is called.
        if (drawingChoiceShown && drawingChoiceBounds().contains (event.getPosition()) && onSoftwareDrawingChosen != nullptr)
            onSoftwareDrawingChosen (! shownSoftwareDrawing);
    }

    juce::Rectangle<int> SettingsView::loudnessTargetBounds (int index) const noexcept
    {
        constexpr int width = 44, noneWidth = 62, gap = 5;
        constexpr int count = (int) std::size (dsp::LoudnessMeter::targets);
        const auto right = getWidth() - 16;
        // Laid out from the right edge, with the last choice wider than the others. That one
        // starts at left + (count - 1) * 49, which is right - 62, so the row ends 16 pixels from
        // the view's edge however many targets there are.
        const auto left = right - (count - 1) * (width + gap) - noneWidth;
        const auto x = left + index * (width + gap);
        return { x, targetRowTop + 3, index == count - 1 ? noneWidth : width, 24 };
    }

    std::optional<int> SettingsView::loudnessTargetAt (int x, int y) const noexcept
    {
        for (int index = 0; index < (int) std::size (dsp::LoudnessMeter::targets); ++index)
            if (loudnessTargetBounds (index).contains (x, y))
                return dsp::LoudnessMeter::targets[index];
        return std::nullopt;
    }

    void SettingsView::showSoftwareDrawing (bool forced)
    {
        shownSoftwareDrawing = forced;
        repaint();
    }

    // Governs painting and clicks alike: a hidden choice does not react in mouseUp().
    void SettingsView::setDrawingChoiceShown (bool shown)
    {
        drawingChoiceShown = shown;
        repaint();
    }

    juce::Rectangle<int> SettingsView::drawingChoiceBounds() const
    {
        // After the title, as wide as its longer wording in this language: French's title is
        // shorter and its size label longer, so the choice keeps clear of both in each language.
        auto& look = LumoLookAndFeel::of (*this);
        // Rounded up to a whole pixel, so that the bounds are not narrower than the text.
        const auto width = [] (const juce::Font& font, const juce::String& text)
        { return (int) std::ceil (juce::GlyphArrangement::getStringWidth (font, text)); };
        const auto body = look.bodyFont (12.5f), strong = look.strongFont (12.5f);
        // A title 70.2 pixels wide counts as 71, which puts the choice at 16 + 71 + 10 = 97.
        const auto x = 16 + width (look.labelFont (13.0f), texts::appearance.get()) + 10;
        // Each wording is measured in the font given for it, and the wider of the two sets the
        // width, so the box keeps its size when a click swaps them.
        return { x, 11, juce::jmax (width (body, texts::drawingAutomatic.get()), width (strong, texts::drawingSoftware.get())) + 12, 24 };
    }

    // Only moves the mark among the sizes; a percentage that is not one of them leaves all three
    // unmarked.
    void SettingsView::showInterfaceSize (int percent)
    {
        shownInterfaceSize = percent;
        repaint();
    }

    juce::Rectangle<int> SettingsView::interfaceSizeBounds (int index) const noexcept
    {
        constexpr int width = 52, gap = 6;
        const auto right = getWidth() - 16;
        // Counted back from the right edge. In a view 600 wide, right is 584 and the three start
        // at 416, 474 and 532, the last ending at 584.
        return { right - (3 - index) * width - (2 - index) * gap, 11, width, 24 };
    }

    // Returns the percentage itself, not its index, and 0 for a point outside the three.
    int SettingsView::interfaceSizeAt (int x, int y) const noexcept
    {
        for (int index = 0; index < 3; ++index)
            if (interfaceSizeBounds (index).contains (x, y))
                return interfaceSizes[index];
        return 0;
    }

    juce::Rectangle<float> SettingsView::feedbackLabelArea() const noexcept
    {
        // Runs from 150 to 10 pixels before the feedback switch, which layOutButtons() places at
        // the width less 112.
        return { 150.0f, 14.0f, (float) getWidth() - 112.0f - 10.0f - 150.0f, 18.0f };
    }

    juce::Rectangle<float> SettingsView::mappingArea (int row) noexcept
    {
        return { 176.0f, (float) rowTop (row), 112.0f, 40.0f };
    }

    //==============================================================================
    void SettingsView::resized() { layOutButtons(); }

    // Uses the width and the armed row only, so it has to run after a change of either: resized()
    // sees to the first, refresh() to the second.
    void SettingsView::layOutButtons()
    {
        const auto w = getWidth();
        portButton.setBounds (w - 166, 188, 150, 30);
        feedbackButton.setBounds (w - 112, 11, 96, 24);
        openMidiButton.setBounds (w - 112, midiSummaryTop + 20, 96, 24);
        backButton.setBounds (0, backTop, 112, 28);

        const auto armed = midi.getLearnTarget();
        for (int row = 0; row < rows; ++row)
        {
            const auto width = armed == row ? 160 : 96;
            auto& learn = learnButtons[(size_t) row];
            // The right edge stays 16 pixels from the side at both widths. In a view 600 wide the
            // button starts at 488, or at 424 while its row is armed.
            learn.setBounds (w - width - 16, rowTop (row) + 6, width, 28);
            // Placed from the learn button just set, with 6 pixels between the two.
            clearButtons[(size_t) row].setBounds (learn.getX() - 72, rowTop (row) + 6, 66, 28);
        }
    }

    //==============================================================================
    void SettingsView::paint (juce::Graphics& g)
    {
        if (section == Section::midi)
        {
            paintMidi (g);
            return;
        }
        paintAppearance (g);
        paintOutput (g);
        paintMidiSummary (g);
        // Drawn after the cards so that it falls on them; the popup, being a child, is painted
        // later and covers its middle.
        if (portPicker.isVisible())
            PortPicker::paintShadow (g, portPicker.getBounds());
    }

    void SettingsView::paintMidiSummary (juce::Graphics& g)
    {
        const auto& p = getPalette();
        auto& look = LumoLookAndFeel::of (*this);
        const auto w = (float) getWidth();
        int learned = 0;
        // A mapping below 0 means the row has none, as in refresh().
        for (int row = 0; row < rows; ++row)
            learned += midi.getMapping (row) >= 0 ? 1 : 0;

        drawCard (g, { 0.0f, (float) midiSummaryTop, w, (float) midiSummaryHeight });
        drawLine (g, texts::midiControls.get(), { 16.0f, (float) midiSummaryTop + 12.0f, 200.0f, 18.0f }, look.labelFont (13.0f), p.textSecondary,
            juce::Justification::centredLeft);
        drawLine (g, texts::midiLearned (learned, rows, common::isFrench()), { 16.0f, (float) midiSummaryTop + 32.0f, w - 150.0f, 18.0f },
            look.bodyFont (13.5f), p.textPrimary, juce::Justification::centredLeft, true);
    }

    void SettingsView::paintAppearance (juce::Graphics& g)
    {
        const auto& p = getPalette();
        auto& look = LumoLookAndFeel::of (*this);
        const auto w = (float) getWidth();

        drawCard (g, { 0.0f, 0.0f, w, 136.0f });
        drawLine (g, texts::appearance.get(), { 16.0f, 14.0f, 200.0f, 18.0f }, look.labelFont (13.0f), p.textSecondary,
            juce::Justification::centredLeft);
        paintInterfaceSizes (g);
        if (drawingChoiceShown)
            paintDrawingChoice (g);

        // The cards share one width, so the arithmetic is the one themeCardAt() uses to find them
        // again.
        const auto cw = themeCardWidth();
        for (int theme = 0; theme < themeCount; ++theme)
            paintThemeCard (g, theme, (float) (16 + theme * (cw + 10)), (float) cw);
    }

    void SettingsView::paintThemeCard (juce::Graphics& g, int theme, float x, float cw)
    {
        const auto& p = getPalette();
        // p is the theme in use and colours the card's frame and texts; own is the theme the card
        // stands for and colours the miniature only.
        const auto& own = getPalette (theme);
        auto& look = LumoLookAndFeel::of (*this);
        // An index out of range marks the nearest card, -1 the first one, so one card is marked
        // whatever the index holds.
        const auto current = theme == juce::jlimit (0, themeCount - 1, themeIndex.load());

        g.setColour (p.textEditorFill);
        g.fillRoundedRectangle (x, 44.0f, cw, 78.0f, 8.0f);
        g.setColour (current ? p.accent : p.buttonOutline);
        g.drawRoundedRectangle (x + 0.5f, 44.5f, juce::jmax (cw - 1.0f, 0.0f), 77.0f, 8.0f, current ? 2.0f : 1.0f);

        // The theme in miniature, in its own colours.
        const auto e = juce::jmax (cw - 16.0f, 0.0f);
        // The left part takes 56 % of the inner width: a card 156 wide leaves 140, split into 78.4
        // for the window and 61.6 for the meter.
        const auto lw = e * 0.56f;
        const auto rw = e - lw;
        const auto lx = x + 8.0f;
        const auto rx = lx + lw;
        const auto fill = [&g] (juce::Colour colour, juce::Rectangle<float> area, float corner)
        {
            g.setColour (colour);
            g.fillRoundedRectangle (area, corner);
        };
        fill (own.backgroundBase, { lx, 52.0f, lw, 40.0f }, 4.0f);
        fill (own.meterBackground, { rx, 52.0f, rw, 40.0f }, 4.0f);
        fill (own.textPrimary, { lx + 6.0f, 77.0f, lw * 0.65f, 4.0f }, 2.0f);
        fill (own.textSecondary, { lx + 6.0f, 84.0f, lw * 0.4f, 4.0f }, 2.0f);
        fill (own.meterLow, { rx + 6.0f, 70.0f, rw - 12.0f, 4.0f }, 2.0f);
        fill (own.meterMid, { rx + 6.0f, 77.0f, (rw - 12.0f) * 0.6f, 4.0f }, 2.0f);
        fill (own.talkbackAccent, { rx + 6.0f, 84.0f, (rw - 12.0f) * 0.4f, 4.0f }, 2.0f);

        // The name and the word for the active theme share this line from opposite sides.
        const juce::Rectangle<float> nameArea (x + 9.0f, 98.0f, juce::jmax (cw - 18.0f, 0.0f), 18.0f);
        drawLine (g, texts::themeNames[theme].get(), nameArea, look.strongFont (12.5f), p.textPrimary, juce::Justification::centredLeft);
        if (current)
            drawLine (g, texts::activeTheme.get(), nameArea, look.bodyFont (11.5f), p.textMuted, juce::Justification::centredRight);
    }

    void SettingsView::paintInterfaceSizes (juce::Graphics& g)
    {
        const auto& p = getPalette();
        auto& look = LumoLookAndFeel::of (*this);
        const auto first = interfaceSizeBounds (0).toFloat();
        // The label's box ends 10 pixels before the first size, wherever the view's width puts
        // that.
        drawLine (g, texts::interfaceSize.get(), { first.getX() - 210.0f, 14.0f, 200.0f, 18.0f },
            look.bodyFont (12.0f), p.textMuted, juce::Justification::centredRight);

        for (int index = 0; index < 3; ++index)
            paintChoice (g, interfaceSizeBounds (index), texts::percent (interfaceSizes[index]), interfaceSizes[index] == shownInterfaceSize);
    }

    void SettingsView::paintChoice (juce::Graphics& g, juce::Rectangle<int> bounds, const juce::String& text, bool chosen)
    {
        shared::drawChoice (g, bounds.toFloat(), text, chosen, LumoLookAndFeel::of (*this));
    }

    void SettingsView::paintLoudnessTargets (juce::Graphics& g)
    {
        const auto& p = getPalette();
        auto& look = LumoLookAndFeel::of (*this);
        const auto labelFont = look.bodyFont (13.5f);
        const auto label = texts::loudnessTarget.get();
        drawLine (g, label, { 16.0f, (float) targetRowTop, 150.0f, 30.0f }, labelFont, p.textPrimary, juce::Justification::centredLeft, true);
        // The choices' unit, once, after the row's name.
        const auto unitLeft = 16.0f + juce::GlyphArrangement::getStringWidth (labelFont, label) + 5.0f;
        drawLine (g, texts::loudnessUnit.get(), { unitLeft, (float) targetRowTop + 1.0f, (float) loudnessTargetBounds (0).getX() - unitLeft - 4.0f, 30.0f },
            look.labelFont (11.0f), p.textMuted, juce::Justification::centredLeft, true);

        const auto inFrench = common::isFrench();
        for (int index = 0; index < (int) std::size (dsp::LoudnessMeter::targets); ++index)
        {
            const auto lufs = dsp::LoudnessMeter::targets[index];
            // The mark follows shownLoudnessTarget, which refresh() copies from the meter, so a
            // target set elsewhere shows after the next tick.
            paintChoice (g, loudnessTargetBounds (index), texts::loudnessTargetChoice (lufs, inFrench), lufs == shownLoudnessTarget);
        }
    }

    // Drawn as the size choices are; marked as a chosen one while the software renderer is forced,
    // so that the exception shows.
    void SettingsView::paintDrawingChoice (juce::Graphics& g)
    {
        const auto forced = shownSoftwareDrawing;
        paintChoice (g, drawingChoiceBounds(), forced ? texts::drawingSoftware.get() : texts::drawingAutomatic.get(), forced);
    }

    void SettingsView::paintOutput (juce::Graphics& g)
    {
        const auto& p = getPalette();
        auto& look = LumoLookAndFeel::of (*this);
        const auto w = (float) getWidth();

        drawCard (g, { 0.0f, 148.0f, w, (float) outputCardHeight });
        drawLine (g, texts::outputToObs.get(), { 16.0f, 162.0f, 200.0f, 18.0f }, look.labelFont (13.0f), p.textSecondary,
            juce::Justification::centredLeft);
        drawLine (g, texts::forThisInstance.get(), { w - 216.0f, 162.0f, 200.0f, 18.0f },
            look.bodyFont (12.0f), p.textMuted, juce::Justification::centredRight);
        drawLine (g, texts::port.get(), { 16.0f, 188.0f, 100.0f, 30.0f }, look.bodyFont (13.5f), p.textPrimary, juce::Justification::centredLeft);
        // Text and colour were stored together by refresh(), so a problem's words are not drawn in
        // the normal colour or the address in red.
        drawLine (g, statusText, portStatusArea(), look.bodyFont (12.5f), portProblem ? p.danger : p.textSecondary,
            juce::Justification::centredLeft, true);
        g.setColour (p.cardBorder);
        // One pixel high, midway in the gap between the port row and the target row.
        g.fillRect (juce::Rectangle<float> (16.0f, (float) targetRowTop - 4.0f, w - 32.0f, 1.0f));
        paintLoudnessTargets (g);
    }

    void SettingsView::paintMidi (juce::Graphics& g)
    {
        const auto& p = getPalette();
        auto& look = LumoLookAndFeel::of (*this);
        const auto w = (float) getWidth();
        const auto armed = midi.getLearnTarget();

        drawCard (g, { 0.0f, 0.0f, w, (float) midiCardHeight });
        drawLine (g, texts::midiControls.get(), { 16.0f, 14.0f, 200.0f, 18.0f }, look.labelFont (13.0f), p.textSecondary,
            juce::Justification::centredLeft);

        for (int row = 0; row < rows; ++row)
        {
            const auto y = (float) rowTop (row);
            drawLine (g, texts::midiRows[row].get(), { 16.0f, y, 158.0f, 40.0f }, look.bodyFont (13.5f), p.textPrimary, juce::Justification::centredLeft, true);
            // An unmapped light row explains itself instead of naming a mapping. Its text may run
            // on to 8 pixels before the learn button, across the place of Clear, which is hidden
            // without a mapping.
            if (armed != row && row == lumo::midi::midicontrol::obsLight && midi.getMapping (row) < 0)
                drawLine (g, texts::obsLightDetail.get(), mappingArea (row).withRight (w - 112.0f - 8.0f), look.bodyFont (12.0f),
                    p.textMuted, juce::Justification::centredLeft, true);
            else if (armed != row)
                drawLine (g, texts::describeMidiMapping (midi.getMapping (row)), mappingArea (row), look.bodyFont (12.5f),
                    p.textSecondary, juce::Justification::centredLeft, true);
            g.setColour (p.cardBorder);
            // The last pixel of the row's 40, so the next row's text starts right under it.
            g.fillRect (juce::Rectangle<float> (16.0f, y + 39.0f, w - 32.0f, 1.0f));
        }

        drawLine (g, texts::midiFeedback.get(), feedbackLabelArea(), look.bodyFont (12.0f), p.textMuted, juce::Justification::centredRight);
    }

} // namespace lumo::editor::pages
