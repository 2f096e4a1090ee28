#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace lumo::editor::mainview
{
    /** A rotary level control bound to one of the plug-in's parameters: a label above the
        dial, the parameter's value text below it. The look-and-feel draws the dial. */
    class Knob : public juce::Component
    {
    public:
        Knob (juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterId, bool arcIsAccent, int xOffset);

        void setLabel (const juce::String& newLabel);

        void paint (juce::Graphics&) override;
        void resized() override;

        juce::Slider slider;

    private:
        juce::RangedAudioParameter* parameter = nullptr;
        std::unique_ptr<juce::SliderParameterAttachment> attachment;
        juce::String label;
        const int xOffset;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
    };

} // namespace lumo::editor::mainview
