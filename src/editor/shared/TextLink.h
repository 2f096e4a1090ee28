#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumo::editor::shared
{
    /** A clickable line of text, with an underline or a chevron. */
    class TextLink : public juce::Component
    {
    public:
        TextLink();

        void setContent (const juce::String& text, juce::Colour colour, bool underlined, bool hasChevron, bool chevronUp);

        /** The text's width in the link font, rounded up, plus room for the chevron. */
        int getIdealWidth() const;

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        std::function<void()> onClick;

    private:
        juce::Font linkFont() const;

        juce::String text;
        juce::Colour colour;
        bool underlined = false;
        bool hasChevron = false;
        bool chevronUp = false;
        bool hovered = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextLink)
    };

} // namespace lumo::editor::shared
