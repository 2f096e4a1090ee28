#pragma once

#include "../shared/ObsState.h"
#include "../shared/TalkbackButton.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace lumo::dsp
{
    class MixReadout;
}

namespace lumo::editor::pages
{
    /** What is on air, kept in sight in the footer while the settings or the about card cover the
        main view: the output to OBS, talkback (which can be ended, or held, from here) and mute.
        A microphone left live must never go unseen for as long as a page stays open. */
    class OnAirStrip : public juce::Component
    {
    public:
        OnAirStrip (juce::AudioProcessorValueTreeState& parameters, dsp::MixReadout& mix, const server::ServerHost& server);
        ~OnAirStrip() override;

        /** Called on the editor's tick: repaints only what changed. */
        void update();

        void paint (juce::Graphics&) override;
        void resized() override;

        shared::TalkbackButton talkbackButton;
        juce::TextButton muteButton;

    private:
        juce::Rectangle<int> statusArea() const noexcept;
        juce::String lineFor (shared::ObsState state) const;

        dsp::MixReadout& mix;
        const server::ServerHost& server;
        std::unique_ptr<juce::ButtonParameterAttachment> muteAttachment;
        std::optional<shared::ObsState> shownState;
        int shownDelay = 0;
        bool shownTalking = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OnAirStrip)
    };

} // namespace lumo::editor::pages
