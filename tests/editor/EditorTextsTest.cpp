// Every text that can run long, measured with the editor's own faces against the place it is
// shown in: it must show whole there, on the lines that place has, never cut and never ending
// in an ellipsis over its remedy. ctest runs this suite in English and again in French.
#include "support/EditorFixture.h"
#include "support/LumoEditorTestAccess.h"
#include "support/ProcessResources.h"
#include "editor/WrappedText.h"
#include "processor/MidiMapping.h"
#include "server/ServerHost.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    using Access = LumoEditorTestAccess;
    using lumo::server::ServerHost;
    namespace midimapping = lumo::processor::midimapping;

    constexpr bool bothLanguages[] { false, true };

    TEST (EditorTexts, EveryServerMessageShowsWholeOnThePanelsDetailLine)
    {
        // One row per message the server composes for a failed start.
        const std::pair<const char*, std::function<juce::String (int port, bool french)>> messages[] {
            { "every automatic port taken", [] (int, bool french) { return ServerHost::automaticRangeMessage (french); } },
            { "the chosen port taken", [] (int port, bool french) { return ServerHost::busyPortMessage (port, french); } },
            { "the chosen port reserved by the system", [] (int port, bool french) { return ServerHost::reservedPortMessage (port, french); } },
        };

        EditorFixture fixture;
        LumoEditor editor (fixture.processor);
        const auto& panel = Access::obsPanel (editor);
        const auto font = fixture.lookAndFeel.bodyFont (12.5f);

        for (const auto& [what, message] : messages)
            for (const auto french : bothLanguages)
                for (int port = ServerHost::firstChosenPort; port <= ServerHost::lastChosenPort; ++port)
                {
                    const auto text = message (port, french);
                    EXPECT_TRUE (showsWhole (font, text, panel.detailWidth(), ObsPanel::detailMaxLines))
                        << what << ": " << text << " in " << wrapText (font, text, panel.detailWidth()).joinIntoString (" | ");
                }
    }

    TEST (EditorTexts, ThePortRowShowsItsNoticeAndTheLongestAddressWhole)
    {
        EditorFixture fixture;
        LumoEditor editor (fixture.processor);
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
    }

    TEST (EditorTexts, EveryMidiMappingShowsWholeInItsRow)
    {
        EditorFixture fixture;
        const auto font = fixture.lookAndFeel.bodyFont (12.5f);
        const auto width = SettingsView::mappingArea (0).getWidth();
        const auto textWidth = [&font] (const juce::String& text) { return juce::GlyphArrangement::getStringWidth (font, text); };

        for (const auto french : bothLanguages)
            for (const auto kind : { midimapping::controlChange, midimapping::note })
            {
                EXPECT_TRUE (showsWhole (font, lumo::processor::describeMidiMapping (midimapping::none, french), width, 1));

                // The text is a number then a channel: every number with the widest channel, and
                // every channel with the widest number, include the widest text of all.
                const auto describe = [&] (int channel, int number)
                { return lumo::processor::describeMidiMapping (midimapping::make (kind, channel, number), french); };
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

    TEST (EditorTexts, TheLicenceNoticesFitTheAboutCard)
    {
        EditorFixture fixture;
        LumoEditor editor (fixture.processor);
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
