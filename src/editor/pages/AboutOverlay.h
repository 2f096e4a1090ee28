#pragma once

#include "../shared/TextLink.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumo::editor::pages
{
    /** The "about" card over the darkened window: the wordmark, the version, what LUMO does, the
        maker's web address, the licences of what LUMO ships with and a close button. A click
        outside the card closes it too. */
    class AboutOverlay : public juce::Component
    {
    public:
        AboutOverlay();

        /** Texts and the link's colour in the current language and theme; lays out, repaints. */
        void refresh();

        /** The card, centred, at most 452 x 404 and 20 pixels inside the overlay. */
        juce::Rectangle<int> cardBounds() const noexcept;

        /** The notices of the card's lower half, in the user's language: the fonts, JUCE and the
            VST3 SDK, each with its licence. */
        static juce::StringArray licenceNotices();

        /** Where the notices go, each on as many lines as it needs of this width. */
        juce::Rectangle<float> noticesArea() const noexcept;
        static constexpr float noticeFontHeight = 12.5f, noticeLineStep = 17.0f, noticeGap = 6.0f;

        void paint (juce::Graphics&) override;
        void resized() override;
        void mouseUp (const juce::MouseEvent&) override;

        std::function<void()> onClose;

        juce::TextButton closeButton;
        shared::TextLink webLink;

        static constexpr const char* makerHost = "quillon.audio";
        static constexpr const char* makerAddress = "https://quillon.audio";

    private:
        void paintNotices (juce::Graphics&);

        juce::Path logoPath;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutOverlay)
    };

} // namespace lumo::editor::pages
