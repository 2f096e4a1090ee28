#include "TextLink.h"

#include "BrandArea.h"
#include "LumoLookAndFeel.h"
#include "Wordmark.h"

namespace lumo::editor::shared
{
    TextLink::TextLink()
    {
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }

    void TextLink::setContent (const juce::String& newText, juce::Colour newColour, bool newUnderlined, bool newHasChevron,
                               bool newChevronUp)
    {
        if (newText == text && newColour == colour && newUnderlined == underlined && newHasChevron == hasChevron
            && newChevronUp == chevronUp)
            return;

        text = newText;
        colour = newColour;
        underlined = newUnderlined;
        hasChevron = newHasChevron;
        chevronUp = newChevronUp;
        repaint();
    }

    juce::Font TextLink::linkFont() const { return LumoLookAndFeel::of (*this).labelFont (12.5f); }

    int TextLink::getIdealWidth() const
    {
        return (int) std::ceil (visibleTextWidth (linkFont(), text)) + (hasChevron ? 16 : 2);
    }

    void TextLink::mouseEnter (const juce::MouseEvent&)
    {
        hovered = true;
        repaint();
    }

    void TextLink::mouseExit (const juce::MouseEvent&)
    {
        hovered = false;
        repaint();
    }

    void TextLink::mouseUp (const juce::MouseEvent& event)
    {
        if (onClick != nullptr && releasedInside (*this, event))
            onClick();
    }

    void TextLink::paint (juce::Graphics& g)
    {
        if (text.isEmpty())
            return;

        const auto c = hovered ? colour.brighter (0.2f) : colour;
        g.setColour (c);
        g.setFont (linkFont());
        g.drawText (text, getLocalBounds(), juce::Justification::centredLeft, false);

        const auto w = (float) (getIdealWidth() - (hasChevron ? 16 : 2));
        const auto half = (float) getHeight() * 0.5f;

        if (underlined)
        {
            g.setColour (c.withAlpha (0.5f));
            g.fillRect (juce::Rectangle<float> (0.0f, half + 8.0f, w, 1.0f));
        }

        if (hasChevron)
        {
            const auto x0 = w + 6.0f;
            const auto m = half - 2.0f;
            const auto o = m + 4.5f;
            juce::Path chevron;
            chevron.startNewSubPath (x0, chevronUp ? o : m);
            chevron.lineTo (x0 + 4.0f, chevronUp ? m : o);
            chevron.lineTo (x0 + 8.0f, chevronUp ? o : m);
            g.setColour (c);
            g.strokePath (chevron, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    }

} // namespace lumo::editor::shared
