#pragma once

#include "TextLink.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumo::processor
{
    class LumoProcessor;
}

namespace lumo::editor
{
    /** The "about" card over the darkened window: the wordmark, the version, what LUMO does, the
        maker's web address and a close button. A click outside the card closes it too. */
    class AboutOverlay : public juce::Component
    {
    public:
        explicit AboutOverlay (processor::LumoProcessor& processor);

        /** Texts and the link's colour in the current language and theme; lays out, repaints. */
        void refresh();

        /** The card, centred, at most 452 x 404 and 20 pixels inside the overlay. */
        juce::Rectangle<int> cardBounds() const noexcept;

        void paint (juce::Graphics&) override;
        void resized() override;
        void mouseUp (const juce::MouseEvent&) override;

        std::function<void()> onClose;

        juce::TextButton closeButton;
        TextLink webLink;

        static constexpr const char* makerHost = "quillon.audio";
        static constexpr const char* makerAddress = "https://quillon.audio";

    private:
        processor::LumoProcessor& processor;
        juce::Path logoPath;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutOverlay)
    };

} // namespace lumo::editor
