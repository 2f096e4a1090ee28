// Every text that can run long, measured with the editor's own faces against the place it is
// shown in: it must show whole there, on the lines that place has, never cut and never ending
// in an ellipsis over its remedy; and each server problem shown in its own words. ctest runs
// this suite in English and again in French.
#include "support/EditorFixture.h"
#include "support/LumoEditorTestAccess.h"
#include "support/PrivilegedPorts.h"
#include "support/ProcessResources.h"
#include "common/Language.h"
#include "editor/shared/AirWords.h"
#include "editor/shared/Texts.h"
#include "editor/shared/WrappedText.h"
#include "midi/MidiMapping.h"
#include "server/ServerHost.h"

#include "dsp/LoudnessMeter.h"

#include <gtest/gtest.h>

namespace
{
    using Access = LumoEditorTestAccess;
    using lumo::server::ServerHost;
    using lumo::server::ServerProblem;
    using Kind = ServerProblem::Kind;
    namespace midimapping = lumo::midi::midimapping;
    namespace texts = lumo::editor::shared::texts;
    using lumo::editor::mainview::ObsPanel;
    using lumo::editor::pages::AboutOverlay;
    using lumo::editor::pages::SettingsView;
    using lumo::editor::shared::fitsOnOneLine;
    using lumo::editor::shared::showsWhole;
    using lumo::editor::shared::wrapText;

    constexpr bool bothLanguages[] { false, true };
    constexpr Kind everyProblem[] { Kind::portBusy, Kind::portReserved, Kind::noFreeAutomaticPort };

    TEST (EditorTexts, EveryServerProblemShowsWholeOnThePanelsDetailLine)
    {
        EditorFixture fixture;
        LumoEditor editor (fixture.processor.editorParts());
        const auto& panel = Access::obsPanel (editor);
        const auto font = fixture.lookAndFeel.bodyFont (12.5f);

        for (const auto kind : everyProblem)
            for (const auto french : bothLanguages)
                for (int port = ServerHost::firstChosenPort; port <= ServerHost::lastChosenPort; ++port)
                {
                    const auto text = texts::serverProblem ({ kind, port }, french);
                    EXPECT_TRUE (showsWhole (font, text, panel.detailWidth(), ObsPanel::detailMaxLines))
                        << ServerProblem::nameOf (kind) << ": " << text << " in " << wrapText (font, text, panel.detailWidth()).joinIntoString (" | ");
                }
    }

    // What the page reports, on the panel (title on one line, detail on two) and in the on-air
    // strip, at the longest each can be.
    TEST (EditorTexts, EveryStateOfThePageShowsWholeOnThePanelAndInTheStrip)
    {
        EditorFixture fixture;
        LumoEditor editor (fixture.processor.editorParts());
        const auto& panel = Access::obsPanel (editor);
        const auto detailFont = fixture.lookAndFeel.bodyFont (12.5f);
        const auto titleFont = fixture.lookAndFeel.strongFont (16.0f);
        const auto stripWidth = (float) Access::onAirStrip (editor).getWidth() - 96.0f - 64.0f - 12.0f - 14.0f;
        const juce::Time lateEvening (2026, 11, 15, 23, 59);

        for (const auto french : bothLanguages)
        {
            for (const auto& detail : { texts::playsNothingDetail.in (french), texts::frozenDetail.in (french), texts::anotherPageAsks.in (french),
                     texts::playsOffAirDetail.in (french), texts::browserPlaysDetail.in (french), texts::cuts (1, lateEvening, french), texts::cuts (9999, lateEvening, french),
                     texts::settingsNotSavedLockHeld.in (french), texts::settingsNotSavedNotWritable.in (french), texts::settingsNotSavedDiskFull.in (french),
                     texts::settingsNotSavedUnreadable.in (french) })
                EXPECT_TRUE (showsWhole (detailFont, detail, panel.detailWidth(), ObsPanel::detailMaxLines)) << detail;

            for (const auto& title : { texts::obsPlays (9999, french), texts::obsPlaysNothing.in (french), texts::obsPageFrozen.in (french),
                     texts::obsPlaysOffAir.in (french), texts::browserPlays.in (french) })
                EXPECT_TRUE (showsWhole (titleFont, title, (float) panel.getWidth() - 60.0f, 1)) << title;

            for (const auto& line : { texts::obsPlaysShort (9999, french), texts::obsPlaysNothing.in (french), texts::obsPageFrozenShort.in (french),
                     texts::obsPlaysOffAirShort.in (french), texts::browserPlaysShort.in (french), texts::outputUnavailable.in (french), texts::waitingForObs.in (french), texts::obsReceiving.in (french) })
                EXPECT_TRUE (showsWhole (detailFont, line, stripWidth, 1)) << line;
        }
    }

    // While a save fails, the footer says why where the signature was: on one line, clear of the
    // on-air strip's state at the longest that state can be, the settings page open.
    TEST (EditorTexts, TheFootersWarningOfAFailedSaveFitsBesideTheOnAirStrip)
    {
        EditorFixture fixture;
        LumoEditor editor (fixture.processor.editorParts());
        editor.showSettings (true);
        const auto& strip = Access::onAirStrip (editor);
        const auto stripFont = fixture.lookAndFeel.bodyFont (12.5f);
        const auto footerFont = fixture.lookAndFeel.bodyFont (12.0f);
        const auto footer = Access::footerTextArea (editor);
        const auto stateRight = (float) (strip.getX() + strip.talkbackButton.getX() - 6);
        const auto width = [] (const juce::Font& font, const juce::String& text)
        { return juce::GlyphArrangement::getStringWidth (font, text); };

        for (const auto french : bothLanguages)
        {
            float widestState = 0.0f;
            for (const auto& line : { texts::obsPlaysShort (9999, french), texts::obsPlaysNothing.in (french), texts::obsPageFrozenShort.in (french),
                     texts::obsPlaysOffAirShort.in (french), texts::browserPlaysShort.in (french), texts::outputUnavailable.in (french), texts::waitingForObs.in (french), texts::obsReceiving.in (french) })
                widestState = std::max (widestState, width (stripFont, line));
            const auto stateDot = stateRight - widestState - 13.0f;

            for (const auto& warning : { texts::notSavedLockHeld.in (french), texts::notSavedNotWritable.in (french), texts::notSavedDiskFull.in (french),
                     texts::notSavedUnreadable.in (french), texts::footer.in (french) })
            {
                EXPECT_LE (width (footerFont, warning), (float) footer.getWidth()) << warning;
                EXPECT_GE (stateDot - ((float) footer.getX() + width (footerFont, warning)), 8.0f) << warning;
            }
        }
    }

    TEST (EditorTexts, ThePortRowShowsItsNoticeAndTheLongestAddressWhole)
    {
        EditorFixture fixture;
        LumoEditor editor (fixture.processor.editorParts());
        editor.showSettings (true);
        auto& view = Access::settingsView (editor);
        const auto font = fixture.lookAndFeel.bodyFont (12.5f);

        HeldPort busy (47118);
        for (const auto port : { 47118, 47119 })
        {
            view.portPicker.onPortChosen (port);
            const auto shown = view.getPortStatus();
            EXPECT_EQ (shown.isEmpty(), false);
            EXPECT_TRUE (showsWhole (font, shown, view.portStatusArea().getWidth(), 1)) << shown;
        }
        EXPECT_EQ (view.getPortStatus(), "http://127.0.0.1:47119/obs");

        for (const auto kind : everyProblem)
            for (const auto french : bothLanguages)
            {
                const auto notice = texts::serverProblemShort ({ kind, 47105 }, french);
                EXPECT_TRUE (showsWhole (font, notice, view.portStatusArea().getWidth(), 1)) << notice;
            }
    }

    // Between the appearance card's title and the size label, in this language, whichever
    // wording it shows, each clear of the other and of the box's outline.
    TEST (EditorTexts, TheDrawingChoiceFitsBetweenTheAppearanceTitleAndTheSizeLabel)
    {
        EditorFixture fixture;
        LumoEditor editor (fixture.processor.editorParts());
        editor.showSettings (true);
        auto& view = Access::settingsView (editor);
        view.setDrawingChoiceShown (true);
        const auto width = [] (const juce::Font& font, const juce::String& text)
        { return juce::GlyphArrangement::getStringWidth (font, text); };
        auto& look = fixture.lookAndFeel;

        const auto choice = view.drawingChoiceBounds().toFloat();
        const auto titleEnd = 16.0f + width (look.labelFont (13.0f), texts::appearance.get());
        const auto sizeLabelStart = (float) view.interfaceSizeBounds (0).getX() - 10.0f - width (look.bodyFont (12.0f), texts::interfaceSize.get());
        EXPECT_GE (choice.getX() - titleEnd, 8.0f);
        EXPECT_GE (sizeLabelStart - choice.getRight(), 8.0f) << texts::interfaceSize.get();
        EXPECT_EQ (choice.getY(), (float) view.interfaceSizeBounds (0).getY()) << "on the sizes' line";
        EXPECT_EQ (choice.getHeight(), (float) view.interfaceSizeBounds (0).getHeight());
        for (const auto& [font, text] : { std::pair { look.bodyFont (12.5f), texts::drawingAutomatic.get() }, std::pair { look.strongFont (12.5f), texts::drawingSoftware.get() } })
            EXPECT_GE (choice.getWidth() - width (font, text), 10.0f) << text;
    }

    /** The panel's detail line and the settings' port row, once the server has failed. */
    struct ProblemShown
    {
        juce::String panel, portRow;
    };

    ProblemShown showAfterChoosing (EditorFixture& fixture, int port)
    {
        LumoEditor editor (fixture.processor.editorParts());
        editor.showSettings (true);
        auto& view = Access::settingsView (editor);
        view.portPicker.onPortChosen (port);
        Access::tick (editor);
        return { Access::obsPanel (editor).getDetailText(), view.getPortStatus() };
    }

    TEST (EditorTexts, AFailedStartShowsItsOwnWordingOnThePanelAndInThePortRow)
    {
        // What the user reads, word for word, in the language of this run.
        const auto french = lumo::common::isFrench();
        const auto inThisLanguage = [french] (const char* inFrench, const char* inEnglish)
        { return juce::String::fromUTF8 (french ? inFrench : inEnglish); };

        {
            SCOPED_TRACE ("the chosen port taken");
            EditorFixture fixture;
            HeldPort busy (47105);
            const auto shown = showAfterChoosing (fixture, 47105);
            EXPECT_EQ (shown.panel, inThisLanguage ("Le port 47105 est déjà utilisé (une autre application, ou une autre instance de LUMO). Choisissez-en un autre dans les réglages.", "Port 47105 is already in use (another application, or another LUMO instance). Please choose another one in the settings."));
            EXPECT_EQ (shown.portRow, inThisLanguage ("Port déjà utilisé : choisissez-en un autre.", "Port already in use: choose another one."));
        }
        {
            SCOPED_TRACE ("every automatic port taken");
            EditorFixture fixture;
            std::vector<std::unique_ptr<HeldPort>> held;
            for (int port = 47100; port <= 47109; ++port)
                held.push_back (std::make_unique<HeldPort> (port));
            const auto shown = showAfterChoosing (fixture, 0);
            EXPECT_EQ (shown.panel, inThisLanguage ("Aucun port libre entre 47100 et 47109 : choisissez-en un autre dans les réglages.", "No free port between 47100 and 47109: please choose another one in the settings."));
            EXPECT_EQ (shown.portRow, inThisLanguage ("47100 à 47109 occupés : choisissez un port.", "47100 to 47109 all taken: choose a port."));
        }
        {
            SCOPED_TRACE ("the chosen port reserved by the system");
            EditorFixture fixture;
            const PrivilegedPortsBelow reserved (47110);
            if (! reserved.isActive())
                GTEST_SKIP() << "needs a network namespace of the test's own";
            const auto shown = showAfterChoosing (fixture, 47105);
            EXPECT_EQ (shown.panel, inThisLanguage ("Le port 47105 est réservé par le système (Hyper-V, WSL ou un autre service). Choisissez-en un autre dans les réglages.", "Port 47105 is reserved by the system (Hyper-V, WSL or another service). Please choose another one in the settings."));
            EXPECT_EQ (shown.portRow, inThisLanguage ("Port réservé au système : changez-le.", "Port reserved by the system: change it."));
        }
    }

    TEST (EditorTexts, EveryMidiMappingShowsWholeInItsRow)
    {
        EditorFixture fixture;
        const auto font = fixture.lookAndFeel.bodyFont (12.5f);
        const auto width = SettingsView::mappingArea (0).getWidth();
        const auto textWidth = [&font] (const juce::String& text)
        { return juce::GlyphArrangement::getStringWidth (font, text); };

        for (const auto french : bothLanguages)
            for (const auto kind : { midimapping::controlChange, midimapping::note })
            {
                EXPECT_TRUE (showsWhole (font, lumo::editor::shared::texts::describeMidiMapping (midimapping::none, french), width, 1));

                // The text is a number then a channel: every number with the widest channel, and
                // every channel with the widest number, include the widest text of all.
                const auto describe = [&] (int channel, int number)
                { return lumo::editor::shared::texts::describeMidiMapping (midimapping::make (kind, channel, number), french); };
                int widestChannel = 1, widestNumber = 0;
                for (int channel = 1; channel <= 16; ++channel)
                    if (textWidth (describe (channel, 0)) > textWidth (describe (widestChannel, 0)))
                        widestChannel = channel;
                for (int number = 0; number <= 127; ++number)
                    if (textWidth (describe (1, number)) > textWidth (describe (1, widestNumber)))
                        widestNumber = number;

                for (int number = 0; number <= 127; ++number)
                    EXPECT_TRUE (showsWhole (font, describe (widestChannel, number), width, 1)) << describe (widestChannel, number);
                for (int channel = 1; channel <= 16; ++channel)
                    EXPECT_TRUE (showsWhole (font, describe (channel, widestNumber), width, 1)) << describe (channel, widestNumber);
            }
    }

    // Whatever OBS does, its words fit each place that says them, in both languages: the panel's
    // title on one line, its detail on two, the strip's line beside TALKBACK (174 pixels, the dot
    // left of it), the widest clock and durations taken.
    TEST (EditorTexts, EveryStateOfOBSFitsThePanelAndTheStrip)
    {
        using lumo::editor::shared::AirWords;
        using Air = lumo::server::AirWatch::Air;
        using Cause = lumo::server::AirWatch::Cause;
        EditorFixture fixture;
        auto& look = fixture.lookAndFeel;
        const auto at = [] (int h, int m) { return juce::Time (2027, 0, 3, h, m, 0, 0, true).toMilliseconds(); };

        std::vector<lumo::server::AirWatch::Summary> summaries;
        for (int air = 0; air <= (int) Air::unavailable; ++air)
            for (const auto cause : { Cause::closed, Cause::offAir, Cause::inBrowser, Cause::blocked, Cause::playsNothing, Cause::frozen })
                for (const auto tab : { false, true })
                {
                    lumo::server::AirWatch::Summary s;
                    s.air = (Air) air;
                    s.cause = cause;
                    s.blockedInBrowser = tab;
                    s.delayMs = 888;
                    s.stoppedAtUnixMs = at (20, 48);
                    s.backSinceUnixMs = s.stoppedAtUnixMs + 59 * 60'000 + 30'000;
                    s.cuts = tab ? 188 : 0;
                    s.lastCutUnixMs = at (20, 58);
                    s.anotherPageAsks = cause == Cause::offAir;
                    summaries.push_back (s);
                }

        for (const auto french : bothLanguages)
            for (const auto& summary : summaries)
                for (const auto saveProblem : { lumo::settings::SaveProblem::none, lumo::settings::SaveProblem::notWritable })
                {
                    const auto words = AirWords::of ({ summary, {}, 88200.0, saveProblem }, french);
                    EXPECT_TRUE (showsWhole (look.strongFont (16.0f), words.headline, 472.0f - 60.0f, 1)) << words.headline;
                    EXPECT_TRUE (showsWhole (look.bodyFont (12.5f), words.detail, ObsPanel::detailWidthAt (472), ObsPanel::detailMaxLines)) << words.detail;
                    EXPECT_TRUE (showsWhole (look.bodyFont (12.5f), words.line, 174.0f, 1)) << words.line;
                }
    }

    // A detail that wraps leaves no word alone on its second line: the frozen page's, in French
    // too, holds on one.
    TEST (EditorTexts, TheFrozenPagesDetailHoldsOnOneLine)
    {
        EditorFixture fixture;
        for (const auto french : bothLanguages)
            EXPECT_TRUE (showsWhole (fixture.lookAndFeel.bodyFont (12.5f), texts::frozenDetail.in (french), ObsPanel::detailWidthAt (472), 1));
    }

    // The readout's column beside the fader is 55 pixels wide; its widest figures are two digits,
    // a sign and a tenth, in the figure's own face; the target under the short-term figure.
    TEST (EditorTexts, TheLoudnessReadoutAndItsSettingsShowWhole)
    {
        EditorFixture fixture;
        auto& look = fixture.lookAndFeel;
        constexpr float column = 55.0f;

        for (const auto french : bothLanguages)
        {
            for (const auto& unit : { texts::loudnessUnit, texts::truePeakUnit })
                EXPECT_TRUE (showsWhole (look.labelFont (11.5f), unit.in (french), column, 1));
            for (const auto& caption : { texts::shortTermCaption, texts::integratedCaption, texts::truePeakCaption })
                EXPECT_TRUE (showsWhole (look.bodyFont (11.0f), caption.in (french), column, 1)) << caption.in (french);
            for (const auto target : lumo::dsp::LoudnessMeter::targets)
                EXPECT_TRUE (showsWhole (look.strongFont (11.0f), texts::readoutTarget (target, french), column, 1)) << target;

            for (int digit = 0; digit <= 9; ++digit)
            {
                const auto widest = texts::loudness (-(float) (digit * 11) - (float) digit / 10.0f, french);
                EXPECT_TRUE (showsWhole (look.strongFont (21.0f), widest, column, 1)) << widest;
                EXPECT_TRUE (showsWhole (look.strongFont (15.0f), widest, column, 1)) << widest;
            }

            // The row's name, its unit after it, clear of the first choice.
            const auto name = juce::GlyphArrangement::getStringWidth (look.bodyFont (13.5f), texts::loudnessTarget.in (french));
            const auto unit = juce::GlyphArrangement::getStringWidth (look.labelFont (11.0f), texts::loudnessUnit.in (french));
            EXPECT_LE (16.0f + name + 5.0f + unit + 4.0f, 472.0f - 16.0f - 5.0f * 49.0f - 62.0f) << "the target row";
            EXPECT_TRUE (showsWhole (look.strongFont (12.5f), texts::noLoudnessTarget.in (french), 62.0f - 8.0f, 1));
            EXPECT_TRUE (showsWhole (look.strongFont (12.5f), texts::loudnessTargetChoice (-24, french), 44.0f - 8.0f, 1));
            for (const auto& row : texts::midiRows)
                EXPECT_TRUE (showsWhole (look.bodyFont (13.5f), row.in (french), 158.0f, 1)) << row.in (french);
            // The OBS light's row says what lights it, until it is learnt, clear of its Learn button.
            EXPECT_TRUE (showsWhole (look.bodyFont (12.0f), texts::obsLightDetail.in (french), 472.0f - 120.0f - 176.0f, 1));
            EXPECT_TRUE (showsWhole (look.bodyFont (13.5f), texts::midiLearned (8, 8, french), 472.0f - 150.0f - 16.0f, 1));

            // The feedback switch's label on the MIDI card's title row, clear of the title.
            EditorFixture settingsFixture;
            lumo::editor::pages::SettingsView view (settingsFixture.processor.getServerHost(), settingsFixture.processor.getMidiRemote(),
                settingsFixture.processor.getLoudnessMeter());
            view.setSize (472, SettingsView::smallestHeight);
            const auto label = view.feedbackLabelArea();
            EXPECT_TRUE (showsWhole (look.bodyFont (12.0f), texts::midiFeedback.in (french), label.getWidth(), 1));
            EXPECT_GE (label.getX(), 16.0f + juce::GlyphArrangement::getStringWidth (look.labelFont (13.0f), texts::midiControls.in (french)) + 8.0f);
        }
    }

    TEST (EditorTexts, TheLicenceNoticesFitTheAboutCard)
    {
        EditorFixture fixture;
        LumoEditor editor (fixture.processor.editorParts());
        auto& about = Access::aboutOverlay (editor);
        editor.openAboutOverlay();
        const auto font = fixture.lookAndFeel.bodyFont (AboutOverlay::noticeFontHeight);
        const auto area = about.noticesArea();

        float height = 0.0f;
        for (const auto& notice : AboutOverlay::licenceNotices())
        {
            EXPECT_TRUE (showsWhole (font, notice, area.getWidth(), 2)) << notice;
            height += AboutOverlay::noticeLineStep * (float) wrapText (font, notice, area.getWidth()).size() + AboutOverlay::noticeGap;
        }
        EXPECT_LE (height - AboutOverlay::noticeGap, area.getHeight());
        EXPECT_LE (area.getBottom(), (float) about.closeButton.getY()) << "above the close button";
    }

    TEST (EditorTexts, WrappingKeepsEveryWordAndBreaksOnlyWhereNeeded)
    {
        EditorFixture fixture;
        const auto font = fixture.lookAndFeel.bodyFont (12.5f);
        const juce::String text ("Port 47105 is already in use (another application, or another LUMO instance). Please choose another one in the settings.");

        const auto lines = wrapText (font, text, 412.0f);
        ASSERT_EQ (lines.size(), 2);
        EXPECT_EQ (lines.joinIntoString (" "), text);
        EXPECT_FALSE (fitsOnOneLine (font, lines[0] + " " + lines[1].upToFirstOccurrenceOf (" ", false, false), 412.0f))
            << "the first line takes every word it can";
        EXPECT_EQ (wrapText (font, "short", 412.0f), juce::StringArray ("short"));
        EXPECT_FALSE (showsWhole (font, "Unbreakablewordlongerthanitsplace", 40.0f, 3)) << "a word wider than the line";
        EXPECT_FALSE (showsWhole (font, text, 412.0f, 1));
    }

} // namespace
