#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumo::processor
{
    class LumoProcessor;
}

namespace lumo::editor
{
    /** Holds "talkback" at 1 while pressed. It neither latches nor toggles: the processor's
        timing turns a short press into latched talkback, a long one into push-to-talk, and the
        button shows the processor's resulting state at every paint. */
    class TalkbackButton : public juce::Component
    {
    public:
        explicit TalkbackButton (processor::LumoProcessor& processor);

        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

    private:
        void holdTalkback (float value);

        processor::LumoProcessor& processor;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TalkbackButton)
    };

} // namespace lumo::editor
