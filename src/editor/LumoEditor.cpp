#include "LumoEditor.h"

#include "shared/Texts.h"
#include "shared/Wordmark.h"
#include "../common/Export.h"
#include "../common/Platform.h"
#include "../dsp/MixReadout.h"
#include "../dsp/ParameterTable.h"
#include "../midi/MidiRemote.h"
#include "../server/ServerHost.h"
#include "../settings/UserSettings.h"

namespace lumo::editor
{
    using shared::drawCard;
    using shared::drawWordmark;
    using shared::getPalette;
    using shared::parseLogoPath;
    using shared::themeCount;
    using shared::themeIndex;
    namespace texts = shared::texts;

    namespace
    {
        constexpr int timerIntervalMs = 33;
        constexpr int mainCardHeight = 430;

        /** One line of text; laying text out is the costly part of a repaint, so a line outside
            the area being repainted is skipped. */
        void drawLine (juce::Graphics& g, const juce::String& line, juce::Rectangle<int> area, const juce::Font& font,
            juce::Colour colour, juce::Justification justification = juce::Justification::centred)
        {
            if (! g.clipRegionIntersects (area))
                return;

            g.setFont (font);
            g.setColour (colour);
            g.drawText (line, area, justification, false);
        }

        /** Every LUMO window open in this process, so that a theme or size chosen in one reaches
            them all. Windows are made and destroyed on the message thread only. */
        juce::Array<LumoEditor*>& openEditors()
        {
            static juce::Array<LumoEditor*> editors;
            return editors;
        }

        int asInterfaceSize (int percent) noexcept { return percent == 85 || percent == 70 ? percent : 100; }

        // The framework's names for its two ways to draw a Windows window.
        constexpr const char* softwareEngine = "Software Renderer";
        constexpr const char* direct2DEngine = "Direct2D";
    }

    int LumoEditor::processInterfaceSize = 0;
    int LumoEditor::processSoftwareDrawing = -1;

    LumoEditor::LumoEditor (const EditorParts& editorParts)
        : AudioProcessorEditor (editorParts.parameters.processor),
          parts (editorParts),
          programmeKnob (parts.parameters, dsp::params::programme.id, true, 0),
          micKnob (parts.parameters, dsp::params::mic.id, false, -7),
          dimKnob (parts.parameters, dsp::params::tbdim.id, false, 0),
          talkbackButton (parts.parameters, parts.mix),
          masterFader (parts.parameters),
          outMeters (parts.mix),
          loudnessReadout (parts.loudness),
          obsPanel (parts.server, parts.mix, parts.settings),
          settingsView (parts.server, parts.midi, parts.loudness),
          loudnessPage (parts.loudness),
          onAirStrip (parts.parameters, parts.mix, parts.server, parts.settings)
    {
        setLookAndFeel (&lookAndFeel);
        logoPath = parseLogoPath();
        setUpControls();

        parts.server.start();
        showSettings (false);
        updateSize();

        if (processInterfaceSize == 0)
            processInterfaceSize = parts.settings.getInterfaceSize();
        takeCurrentInterfaceSize();
        if (processSoftwareDrawing < 0)
            processSoftwareDrawing = parts.settings.isSoftwareDrawingForced() ? 1 : 0;
        settingsView.showSoftwareDrawing (processSoftwareDrawing == 1);
        openEditors().add (this);

        startTimer (timerIntervalMs);
    }

    LumoEditor::~LumoEditor()
    {
        openEditors().removeFirstMatchingValue (this);
        stopTimer();
        parts.midi.cancelLearn();
        setLookAndFeel (nullptr);
    }

    void LumoEditor::setUpControls()
    {
        settingsButton.getProperties().set ("variant", "gear");
        settingsButton.setWantsKeyboardFocus (false);
        settingsButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        settingsButton.setTooltip (texts::settingsTooltip.get());
        settingsButton.onClick = [this]
        { showSettings (! settingsOpen); };
        addAndMakeVisible (settingsButton);

        brandArea.setTooltip (texts::aboutTooltip.get());
        brandArea.onClick = [this]
        { openAboutOverlay(); };
        addAndMakeVisible (brandArea);

        programmeKnob.setLabel (texts::programmeKnob.get());
        micKnob.setLabel (texts::micKnob.get());
        dimKnob.setLabel (texts::dimKnob.get());
        dimKnob.slider.getProperties().set ("arcFromEnd", true);

        for (auto* child : std::initializer_list<juce::Component*> { &programmeKnob, &micKnob, &dimKnob, &micMeter,
                 &talkbackButton, &masterFader, &outMeters, &loudnessReadout, &obsPanel })
            addAndMakeVisible (child);

        muteButton.getProperties().set ("variant", "mute");
        muteButton.setButtonText (texts::muteButton.get());
        muteButton.setClickingTogglesState (true);
        muteButton.setWantsKeyboardFocus (false);
        addAndMakeVisible (muteButton);
        if (auto* mute = parts.parameters.getParameter (dsp::params::mute.id))
            muteAttachment = std::make_unique<juce::ButtonParameterAttachment> (*mute, muteButton);

        obsPanel.onHeightChanged = [this]
        { updateSize(); };
        obsPanel.refreshTexts();

        settingsView.onThemeChosen = [this] (int theme)
        { chooseTheme (theme); };
        settingsView.onInterfaceSizeChosen = [this] (int percent)
        { chooseInterfaceSize (percent); };
        settingsView.onSoftwareDrawingChosen = [this] (bool forced)
        { chooseSoftwareDrawing (forced); };
        settingsView.onProjectChanged = [this]
        { processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true)); };
        addChildComponent (settingsView);
        addChildComponent (loudnessPage);
        loudnessReadout.onOpenPage = [this]
        { showLoudness (true); };
        loudnessPage.onClose = [this]
        { showLoudness (false); };
        aboutOverlay.onClose = [this]
        { closeAboutOverlay(); };
        addChildComponent (aboutOverlay);
        addChildComponent (onAirStrip);
    }

    //==============================================================================
    void LumoEditor::updateSize()
    {
        contentHeight = obsPanel.getWantedHeight() + 444;
        if (page == Page::settings)
            contentHeight = juce::jmax (contentHeight, pages::SettingsView::smallestHeight);
        if (page == Page::loudness)
            contentHeight = juce::jmax (contentHeight, pages::LoudnessPage::smallestHeight);

        setBounds (getX(), getY(), editorWidth, contentHeight + 150);
        resized();
    }

    void LumoEditor::showSettings (bool open)
    {
        showPage (open ? Page::settings : Page::main);
    }

    void LumoEditor::showLoudness (bool open)
    {
        showPage (open ? Page::loudness : Page::main);
    }

    void LumoEditor::showPage (Page shown)
    {
        page = shown;
        settingsOpen = shown == Page::settings;
        settingsView.closePortPicker();
        if (! settingsOpen)
            parts.midi.cancelLearn();

        settingsButton.setToggleState (settingsOpen, juce::dontSendNotification);

        for (auto* child : std::initializer_list<juce::Component*> { &programmeKnob, &micKnob, &dimKnob, &micMeter,
                 &talkbackButton, &masterFader, &outMeters, &loudnessReadout, &muteButton, &obsPanel })
            child->setVisible (shown == Page::main);

        settingsView.setVisible (settingsOpen);
        if (settingsOpen)
            settingsView.showSection (pages::SettingsView::Section::general);
        loudnessPage.setVisible (shown == Page::loudness);
        if (shown == Page::loudness)
            loudnessPage.update();
        coverChanged();

        if (contentHeight > 0)
            updateSize();

        repaint();
    }

    void LumoEditor::chooseTheme (int index)
    {
        const auto chosen = juce::jlimit (0, themeCount - 1, index);
        themeIndex = chosen;
        parts.settings.setTheme (chosen);

        for (auto* editor : openEditors())
            editor->takeCurrentTheme();
    }

    void LumoEditor::takeCurrentTheme()
    {
        // Colours held by the framework's widgets (the address field's text, carets, menus) and
        // texts built with the old palette would otherwise stay until something rebuilt them.
        lookAndFeel.applyTheme();
        sendLookAndFeelChange();
        obsPanel.refreshTexts();
        aboutOverlay.refresh();
        if (settingsOpen)
            settingsView.refresh();
        repaint();
    }

    void LumoEditor::chooseInterfaceSize (int percent)
    {
        processInterfaceSize = asInterfaceSize (percent);
        parts.settings.setInterfaceSize (processInterfaceSize);

        for (auto* editor : openEditors())
            editor->takeCurrentInterfaceSize();
    }

    void LumoEditor::setScaleFactor (float newScale)
    {
        hostScale = newScale;
        takeCurrentInterfaceSize();
    }

    void LumoEditor::takeCurrentInterfaceSize()
    {
        // Through the host's own scale, so that the size the window reports to the host follows.
        const auto percent = asInterfaceSize (processInterfaceSize);
        AudioProcessorEditor::setScaleFactor (hostScale * (float) percent / 100.0f);
        settingsView.showInterfaceSize (percent);
    }

    void LumoEditor::chooseSoftwareDrawing (bool forced)
    {
        processSoftwareDrawing = forced ? 1 : 0;
        parts.settings.setSoftwareDrawingForced (forced);

        for (auto* editor : openEditors())
        {
            editor->settingsView.showSoftwareDrawing (forced);
            editor->takeCurrentDrawing();
        }
    }

    // The host gives the window a native window of its own when it shows it, and may give it
    // another later (closed and opened again, moved into another of its windows): each is drawn
    // the way the process's choice and the system call for.
    void LumoEditor::parentHierarchyChanged()
    {
        AudioProcessorEditor::parentHierarchyChanged();
        takeCurrentDrawing();
    }

    void LumoEditor::takeCurrentDrawing()
    {
        auto* peer = getPeer();
        if (peer == nullptr)
            return;

        const auto engines = peer->getAvailableRenderingEngines();
        const auto software = engines.indexOf (softwareEngine), direct2D = engines.indexOf (direct2DEngine);
        if (software < 0 || direct2D < 0)
            return; // one way to draw

        // Forced, the system is not even asked: its drivers may be what fails.
        juce::String whyNot;
        const auto wanted = processSoftwareDrawing == 1 || ! common::platform::direct2DCanDraw (whyNot) ? software : direct2D;
        if (peer->getCurrentRenderingEngine() != wanted)
        {
            peer->setCurrentRenderingEngine (wanted);
            peer->getComponent().repaint();
        }
    }

    juce::var LumoEditor::describeDrawing() const
    {
        auto* description = new juce::DynamicObject();
        juce::String engine;
        if (auto* peer = getPeer())
            engine = peer->getAvailableRenderingEngines()[peer->getCurrentRenderingEngine()];
        description->setProperty ("engine", engine);
        description->setProperty ("softwareForced", processSoftwareDrawing == 1);

        juce::var why;
        if (processSoftwareDrawing != 1)
        {
            juce::String whyNot;
            why = common::platform::direct2DCanDraw (whyNot) ? juce::String() : whyNot;
        }
        description->setProperty ("direct2DCannotDraw", why);

        // What it says of OBS, in each place that says it (the strip while it shows).
        auto* obs = new juce::DynamicObject();
        const auto& panel = obsPanel.getWords();
        obs->setProperty ("panel", panel.headline);
        obs->setProperty ("detail", panel.detail);
        obs->setProperty ("panelColour", shared::AirWords::nameOf (panel.colour));
        obs->setProperty ("tooltip", obsPanel.isCollapsed() ? panel.tooltip() : juce::String());
        if (onAirStrip.isVisible())
        {
            obs->setProperty ("strip", onAirStrip.getWords().line);
            obs->setProperty ("stripColour", shared::AirWords::nameOf (onAirStrip.getWords().colour));
        }
        description->setProperty ("obs", juce::var (obs));
        return juce::var (description);
    }

    juce::String LumoEditor::describeWindows()
    {
        juce::Array<juce::var> windows;
        for (const auto* editor : openEditors())
            windows.add (editor->describeDrawing());
        return juce::JSON::toString (juce::var (windows), true);
    }

    bool LumoEditor::keyPressed (const juce::KeyPress& key)
    {
        if (key != juce::KeyPress::escapeKey)
            return false;

        // The innermost thing open goes first; the about card opens over everything and closes
        // the picker as it does.
        if (aboutOverlay.isVisible())
            closeAboutOverlay();
        else if (settingsView.isPortPickerOpen())
            settingsView.closePortPicker();
        else if (page == Page::settings && settingsView.getSection() != pages::SettingsView::Section::general)
            settingsView.showSection (pages::SettingsView::Section::general);
        else if (page != Page::main)
            showPage (Page::main);
        else
            return false;

        return true;
    }

    void LumoEditor::openAboutOverlay()
    {
        settingsView.closePortPicker();
        aboutOverlay.setVisible (true);
        aboutOverlay.refresh();
        aboutOverlay.toFront (false);
        coverChanged();
    }

    void LumoEditor::closeAboutOverlay()
    {
        aboutOverlay.setVisible (false);
        coverChanged();
    }

    // While a page covers the main view, the on-air strip shows what it hides, and the window
    // takes the keyboard, for Escape to close it. The rest of the time a click leaves the keys with
    // the host, whose shortcuts (the space bar for the transport) must keep working in hosts that
    // do not pass on the keys a plug-in leaves.
    void LumoEditor::coverChanged()
    {
        const auto needsKeys = page != Page::main || aboutOverlay.isVisible();
        onAirStrip.setVisible (needsKeys);
        onAirStrip.setOverShade (aboutOverlay.isVisible());
        onAirStrip.toFront (false);
        setWantsKeyboardFocus (needsKeys);
        setMouseClickGrabsKeyboardFocus (needsKeys);

        if (needsKeys && isShowing() && ! hasKeyboardFocus (true))
            grabKeyboardFocus();
        else if (! needsKeys && hasKeyboardFocus (true))
            giveAwayKeyboardFocus();
    }

    //==============================================================================
    void LumoEditor::resized()
    {
        const auto w = getWidth();
        settingsButton.setBounds (w - 50, 22, 26, 26);
        brandArea.setBounds (24, 18, settingsButton.getX() - 40, 62);

        mainArea = { 24, contentTop, w - 48, mainCardHeight };
        panelArea = { 24, 540, w - 48, obsPanel.getWantedHeight() };
        obsPanel.setBounds (panelArea);
        settingsView.setBounds (24, contentTop, w - 48, contentHeight);
        loudnessPage.setBounds (24, contentTop, w - 48, contentHeight);
        aboutOverlay.setBounds (0, 0, w, getHeight());
        footerLine = { 24, contentTop + contentHeight + 14, w - 48, 1 };
        onAirStrip.setBounds (136, footerLine.getY() + 5, w - 24 - 136, 28);

        const auto x0 = mainArea.getX() + (juce::jmax (mainArea.getWidth() - 32, 0) - 427) / 2;
        leftColumnX = x0 + 114;
        rightColumnX = x0 + 358;
        const auto rowY = mainArea.getHeight() - 32 > 0 ? mainArea.getBottom() - 32 - 34 : mainArea.getY() - 34;

        programmeKnob.setBounds (x0 + 72, mainArea.getY() + 40, 84, 108);
        micKnob.setBounds (leftColumnX - 91, mainArea.getY() + 196, 84, 108);
        micMeter.setBounds (micKnob.getX() + 71, mainArea.getY() + 228, 6, 54);
        dimKnob.setBounds (leftColumnX + 7, mainArea.getY() + 196, 84, 108);
        talkbackButton.setBounds (leftColumnX - 84, rowY, 168, 50);
        masterFader.setBounds (rightColumnX - 59, mainArea.getY() + 60, 66, 268);
        outMeters.setBounds (rightColumnX + 25, mainArea.getY() + 60, 34, 268);
        loudnessReadout.setBounds (rightColumnX - 114, mainArea.getY() + 60, 55, 268);
        muteButton.setBounds (rightColumnX - 75, rowY, 150, 50);
    }

    void LumoEditor::paint (juce::Graphics& g)
    {
        const auto& p = getPalette();
        g.setGradientFill (juce::ColourGradient (p.backgroundTop, 0.0f, 0.0f, p.backgroundBase, 0.0f,
            0.45f * (float) getHeight(), false));
        g.fillAll();

        if (g.clipRegionIntersects (brandArea.getBounds()))
            drawWordmark (g, lookAndFeel, logoPath, 24.0f, 20.0f, 58.0f, 1.12f);

        if (page == Page::main)
            paintMainCard (g);

        paintFooter (g);
    }

    void LumoEditor::paintMainCard (juce::Graphics& g)
    {
        const auto& p = getPalette();
        const auto top = mainArea.getY();
        drawCard (g, mainArea.toFloat());

        drawLine (g, texts::inputs.get(), { leftColumnX - 98, top + 16, 196, 16 }, lookAndFeel.labelFont (12.5f), p.textSecondary);
        g.setColour (p.cardBorder);
        g.fillRect (leftColumnX - 75, top + 161, 150, 1);
        drawLine (g, texts::talkbackHeading.get(), { leftColumnX - 98, top + 172, 196, 16 }, lookAndFeel.labelFont (12.5f), p.textSecondary);
        drawLine (g, texts::masterHeading.get(), { rightColumnX - 85, top + 16, 170, 16 }, lookAndFeel.labelFont (12.5f), p.textSecondary);
        drawLine (g, texts::masterSubheading.get(), { rightColumnX - 85, top + 33, 170, 15 }, lookAndFeel.bodyFont (11.5f), p.textMuted);
        g.setColour (p.cardBorder);
        g.fillRect (rightColumnX - 116, top + 20, 1, mainArea.getHeight() - 40);

        drawLine (g, masterReadout(), readoutArea(), lookAndFeel.strongFont (13.0f), p.textPrimary);
        drawLine (g, texts::meterChannels.get(), { outMeters.getX(), outMeters.getBottom() + 6, outMeters.getWidth(), 18 }, lookAndFeel.labelFont (11.0f),
            p.textSecondary);
    }

    juce::Rectangle<int> LumoEditor::readoutArea() const
    {
        return { masterFader.getX() + 4, masterFader.getBottom() + 6, 80, 18 };
    }

    juce::String LumoEditor::masterReadout() const
    {
        const auto* master = parts.parameters.getParameter (dsp::params::master.id);
        return master != nullptr ? master->getCurrentValueAsText() : juce::String();
    }

    juce::Rectangle<int> LumoEditor::footerTextArea() const
    {
        return { 24, footerLine.getY() + 8, 200, 22 };
    }

    // The signature, or while a save fails (and is tried again) why the settings are not on disk:
    // the settings page has no room of its own for it, and the on-air strip leaves this much.
    juce::String LumoEditor::footerText() const
    {
        switch (shownSaveProblem)
        {
            case settings::SaveProblem::lockHeld: return texts::notSavedLockHeld.get();
            case settings::SaveProblem::notWritable: return texts::notSavedNotWritable.get();
            case settings::SaveProblem::diskFull: return texts::notSavedDiskFull.get();
            case settings::SaveProblem::unreadable: return texts::notSavedUnreadable.get();
            case settings::SaveProblem::none: break;
        }
        return texts::footer.get();
    }

    void LumoEditor::paintFooter (juce::Graphics& g)
    {
        const auto& p = getPalette();
        g.setColour (p.cardBorder);
        g.fillRect (footerLine);
        drawLine (g, footerText(), footerTextArea(), lookAndFeel.bodyFont (12.0f),
            shownSaveProblem == settings::SaveProblem::none ? p.textMuted : p.warning, juce::Justification::centredLeft);
    }

    //==============================================================================
    void LumoEditor::timerCallback()
    {
        // Each part repaints only when what it shows has changed: an idle window costs nothing.
        for (int channel = 0; channel < 2; ++channel)
            outMeters.update (channel, parts.mix.takeOutputPeak (channel));
        outMeters.repaintIfChanged();
        if (page == Page::main)
            loudnessReadout.update();
        else if (page == Page::loudness)
            loudnessPage.update();

        talkbackButton.releaseIfMouseLost();

        const auto talking = parts.mix.isTalkActive();
        micMeter.update (parts.mix.takeMicPeak(), talking);
        if (talking != shownTalking)
        {
            shownTalking = talking;
            talkbackButton.repaint();
        }

        obsPanel.updateStatus();
        if (const auto problem = parts.settings.getSaveProblem(); problem != shownSaveProblem)
        {
            shownSaveProblem = problem;
            repaint (footerTextArea());
        }
        if (settingsOpen)
            settingsView.refresh();
        if (onAirStrip.isVisible())
            onAirStrip.update();

        if (const auto readout = masterReadout(); page == Page::main && readout != shownReadout)
        {
            shownReadout = readout;
            repaint (readoutArea());
        }
    }

} // namespace lumo::editor

/** For tools that load the plug-in (the test host): how each open window is drawn, as
    LumoEditor::describeWindows says, copied as lumo_describe_servers copies its report. Message
    thread only. */
LUMO_EXPORT int lumo_describe_windows (char* buffer, int capacity);

int lumo_describe_windows (char* buffer, int capacity)
{
    return lumo::common::copyReport (lumo::editor::LumoEditor::describeWindows(), buffer, capacity);
}
