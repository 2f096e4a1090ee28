#pragma once

#include "EditorParts.h"
#include "mainview/Knob.h"
#include "mainview/LoudnessReadout.h"
#include "mainview/MasterFader.h"
#include "mainview/MicMeter.h"
#include "mainview/ObsPanel.h"
#include "mainview/OutMeters.h"
#include "pages/AboutOverlay.h"
#include "pages/LoudnessPage.h"
#include "pages/OnAirStrip.h"
#include "pages/SettingsView.h"
#include "shared/BrandArea.h"
#include "shared/LumoLookAndFeel.h"
#include "shared/TalkbackButton.h"

#include <juce_audio_processors/juce_audio_processors.h>

struct LumoEditorTestAccess;

namespace lumo::editor
{
    /** The plug-in window: 520 pixels wide, the header with the wordmark and the gear, the main
        card (inputs on the left, master on the right), the OBS panel and the footer. A 33 ms
        timer feeds the meters and repaints only what can change without the user.

        The theme and the interface size belong to the process: a choice made in one window is
        applied at once to every LUMO window open in it. The interface size zooms the whole
        window (its layout stays in 520-pixel units), on top of the host's display scale. */
    class LumoEditor : public juce::AudioProcessorEditor,
                       private juce::Timer
    {
    public:
        explicit LumoEditor (const EditorParts& parts);
        ~LumoEditor() override;

        void paint (juce::Graphics&) override;
        void resized() override;

        /** Shows the settings in place of the main controls, or the reverse. */
        void showSettings (bool open);

        /** Shows the loudness page in place of the main controls, or the reverse. */
        void showLoudness (bool open);

        /** Recomputes the window height from the OBS panel and the settings view. */
        void updateSize();

        /** Makes a theme the process's theme, stores it, and repaints with it. */
        void chooseTheme (int index);

        /** Makes an interface size (100, 85 or 70 percent; anything else means 100) the process's,
            stores it, and zooms every open window to it. */
        void chooseInterfaceSize (int percent);

        /** Makes the software renderer forced or not for every open window of the process,
            stores the choice, and redraws each window the way it now calls for. */
        void chooseSoftwareDrawing (bool forced);

        /** How this window is drawn, for tools: the framework's engine, whether the software
            renderer is forced, and why Direct2D could not draw (null when it was not asked). */
        juce::var describeDrawing() const;

        /** Every open LUMO window of the process, described as describeDrawing does. */
        static juce::String describeWindows();

        /** Shows the about card over the whole window, or hides it. */
        void openAboutOverlay();
        void closeAboutOverlay();

        /** The host's display scale; the window is drawn at it times the interface size. */
        void setScaleFactor (float newScale) override;

        /** Escape closes the innermost thing open: the about card, the port picker, the page. */
        bool keyPressed (const juce::KeyPress&) override;

        static constexpr int editorWidth = 520;

        /** The interface size of every LUMO window in this process, in percent: read from the
            settings by the first window that opens, then changed by chooseInterfaceSize. 0 until
            then. Message thread only. */
        static int processInterfaceSize;

        /** Whether every LUMO window in this process is drawn by the software renderer whatever
            the system offers: 1 forced, 0 automatic (Direct2D where it can draw), -1 until the
            first window that opens reads it from the settings. Message thread only. */
        static int processSoftwareDrawing;

    private:
        friend struct ::LumoEditorTestAccess;

        void timerCallback() override;
        void parentHierarchyChanged() override;
        void takeCurrentDrawing();
        void setUpControls();
        void takeCurrentTheme();
        void takeCurrentInterfaceSize();
        /** What shows in place of the main controls. */
        enum class Page
        {
            main,
            settings,
            loudness
        };
        void showPage (Page);
        void coverChanged();
        juce::Rectangle<int> readoutArea() const;
        void paintMainCard (juce::Graphics&);
        void paintFooter (juce::Graphics&);
        juce::Rectangle<int> footerTextArea() const;
        juce::String footerText() const;
        juce::String masterReadout() const;

        EditorParts parts;

        // Declared first: built before the children and destroyed after them.
        shared::LumoLookAndFeel lookAndFeel;
        juce::Path logoPath;

        juce::TextButton settingsButton;
        shared::BrandArea brandArea;
        mainview::Knob programmeKnob, micKnob, dimKnob;
        mainview::MicMeter micMeter;
        shared::TalkbackButton talkbackButton;
        mainview::MasterFader masterFader;
        mainview::OutMeters outMeters;
        mainview::LoudnessReadout loudnessReadout;
        juce::TextButton muteButton;
        std::unique_ptr<juce::ButtonParameterAttachment> muteAttachment;
        mainview::ObsPanel obsPanel;
        pages::SettingsView settingsView;
        pages::LoudnessPage loudnessPage;
        pages::AboutOverlay aboutOverlay;
        pages::OnAirStrip onAirStrip; // over everything, the about card included
        juce::TooltipWindow tooltipWindow { this, 700 }; // the collapsed OBS panel's reason, in the window's look

        Page page = Page::main;
        bool settingsOpen = false; // page == Page::settings, which the tests read
        juce::Rectangle<int> mainArea, panelArea, footerLine;
        int contentTop = 96;
        int leftColumnX = 0, rightColumnX = 0;
        int contentHeight = 0;

        // What the timer last showed, so that it repaints only what changed.
        bool shownTalking = false;
        juce::String shownReadout;
        settings::SaveProblem shownSaveProblem = settings::SaveProblem::none;

        float hostScale = 1.0f;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumoEditor)
    };

} // namespace lumo::editor
