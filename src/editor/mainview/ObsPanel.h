#pragma once

#include "../shared/AirWords.h"
#include "../shared/TextLink.h"
#include "../../server/ServerProblem.h"
#include "../../settings/SharedSettingsFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace lumo::dsp
{
    class MixReadout;
}

namespace lumo::server
{
    class ServerHost;
}

namespace lumo::settings
{
    class UserSettings;
}

namespace lumo::editor::mainview
{
    /** The card that tells whether OBS is receiving, shows the address to give OBS with a button
        that copies it, and unfolds a short how-to. It collapses to its title row; that choice is
        a global setting shared by every instance. It only reads the server's status. */
    class ObsPanel : public juce::Component,
                     public juce::TooltipClient
    {
    public:
        ObsPanel (const server::ServerHost& server, const dsp::MixReadout& mix, settings::UserSettings& settings);

        /** Re-applies the address, the button and link texts and the colours; forces a status update. */
        void refreshTexts();

        /** One tick of the editor's timer. */
        void updateStatus();

        bool isCollapsed() const noexcept { return collapsed; }
        bool isHowToOpen() const noexcept { return howToOpen; }
        const juce::String& getStatusText() const noexcept { return statusText; }
        const juce::String& getDetailText() const noexcept { return detailText; }
        const shared::AirWords& getWords() const noexcept { return words; }

        /** The height the panel's state asks for: 50 collapsed, 166 open, 238 with the steps. */
        int getWantedHeight() const noexcept;

        void paint (juce::Graphics&) override;
        void resized() override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        /** Collapsed, the dot's reason: the state and why, in full. */
        juce::String getTooltip() override;

        /** The detail line's width; it holds up to detailMaxLines lines. */
        float detailWidth() const noexcept { return detailWidthAt (getWidth()); }
        static constexpr float detailWidthAt (int panelWidth) noexcept { return (float) panelWidth - 60.0f; }
        static constexpr int detailMaxLines = 2;

        std::function<void()> onHeightChanged;

        juce::TextEditor addressField;
        juce::TextButton copyButton;
        shared::TextLink howToLink;

    private:
        void copyAddress();
        void toggleHowTo();
        void toggleCollapsed();
        void showChildren();
        bool isInToggleBand (int y) const noexcept;
        void paintChevron (juce::Graphics&);
        void paintCollapsed (juce::Graphics&);
        void paintExpanded (juce::Graphics&);

        const server::ServerHost& server;
        const dsp::MixReadout& mix;
        settings::UserSettings& settings;
        bool howToOpen = false;
        bool collapsed = false;
        juce::uint32 copiedUntilMs = 0;
        std::optional<shared::AirWords::Facts> shownFacts;
        bool shownInFrench = false;
        shared::AirWords words;
        juce::String statusText, detailText;
        juce::Colour statusColour;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ObsPanel)
    };

} // namespace lumo::editor::mainview
