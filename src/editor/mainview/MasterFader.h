#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace lumo::editor::mainview
{
    /** The master level: a vertical fader bound to "master", with its decibel scale on the left.
        The look-and-feel draws the track and the cap. */
    class MasterFader : public juce::Component
    {
    public:
        explicit MasterFader (juce::AudioProcessorValueTreeState& parameters);

        void paint (juce::Graphics&) override;
        void resized() override;

        juce::Slider slider;

    private:
        std::unique_ptr<juce::SliderParameterAttachment> attachment;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterFader)
    };

} // namespace lumo::editor::mainview
