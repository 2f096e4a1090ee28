#pragma once

#include "../shared/AirWords.h"
#include "../shared/TalkbackButton.h"

#include <juce_audio_processors/juce_audio_processors.h>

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

namespace lumo::editor::pages
{
    /** What is on air, kept in sight in the footer while the settings or the about card cover the
        main view: the output to OBS, talkback (which can be ended, or held, from here) and mute.
        A microphone left live must never go unseen for as long as a page stays open. */
    class OnAirStrip : public juce::Component
    {
    public:
        OnAirStrip (juce::AudioProcessorValueTreeState& parameters, dsp::MixReadout& mix, const server::ServerHost& server,
            const settings::UserSettings& settings);
        ~OnAirStrip() override;

        /** Called on the editor's tick: repaints only what changed. */
        void update();

        /** Over the about card's shade, the status stands on a plate of its own, as the
            buttons beside it do, so the shade never dims it. */
        void setOverShade (bool over);

        /** The one line it shows of OBS, in the OBS panel's words and colour. */
        const shared::AirWords& getWords() const noexcept { return words; }

        void paint (juce::Graphics&) override;
        void resized() override;

        shared::TalkbackButton talkbackButton;
        juce::TextButton muteButton;

    private:
        juce::Rectangle<int> statusArea() const noexcept;
        bool takeWords();

        dsp::MixReadout& mix;
        const server::ServerHost& server;
        const settings::UserSettings& settings;
        std::unique_ptr<juce::ButtonParameterAttachment> muteAttachment;
        std::optional<shared::AirWords::Facts> shownFacts;
        bool shownInFrench = false;
        shared::AirWords words;
        bool shownTalking = false;
        bool overShade = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OnAirStrip)
    };

} // namespace lumo::editor::pages
