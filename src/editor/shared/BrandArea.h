#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumo::editor::shared
{
    /** An invisible, clickable area laid over the editor's wordmark. */
    class BrandArea : public juce::Component,
                      public juce::SettableTooltipClient
    {
    public:
        BrandArea();

        void mouseUp (const juce::MouseEvent&) override;

        std::function<void()> onClick;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrandArea)
    };

    /** Whether a mouse release lands inside the component it was pressed on. */
    bool releasedInside (juce::Component& component, const juce::MouseEvent& event);

} // namespace lumo::editor::shared
