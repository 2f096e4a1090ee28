#pragma once

#include "MeterBallistics.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumo::editor::mainview
{
    /** The thin talkback-microphone meter beside the mic knob. It moves whether talkback is on
        or not; talkback off dims its lit segments to 30%. */
    class MicMeter : public juce::Component
    {
    public:
        MicMeter();

        /** One timer tick: the peak taken from the mix and its talkback state. Repaints
            only when what the meter shows has changed. */
        void update (float newPeak, bool talkbackOn);

        void paint (juce::Graphics&) override;

        MeterBallistics ballistics { 30 };
        bool active = false;

    private:
        int segmentCount() const noexcept { return (getHeight() + 2) / 5; }
        juce::int64 shownState = -1;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MicMeter)
    };

} // namespace lumo::editor::mainview
