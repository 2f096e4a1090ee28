#include "Knob.h"

#include "../shared/LumoLookAndFeel.h"

namespace lumo::editor::mainview
{
    using shared::getPalette;
    using shared::LumoLookAndFeel;

    Knob::Knob (juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterId, bool arcIsAccent, int offset)
        : parameter (parameters.getParameter (parameterId)),
          xOffset (offset)
    {
        const auto pi = juce::MathConstants<float>::pi;
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setRotaryParameters (1.25f * pi, 2.75f * pi, true);
        slider.getProperties().set ("arc", arcIsAccent ? "accent" : "tb");
        slider.setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
        slider.setWantsKeyboardFocus (false);
        slider.onValueChange = [this]
        { repaint(); };
        addAndMakeVisible (slider);

        if (parameter != nullptr)
        {
            attachment = std::make_unique<juce::SliderParameterAttachment> (*parameter, slider);
            slider.setDoubleClickReturnValue (true, parameter->convertFrom0to1 (parameter->getDefaultValue()),
                juce::ModifierKeys::altModifier);
        }
    }

    void Knob::setLabel (const juce::String& newLabel)
    {
        label = newLabel;
        repaint();
    }

    void Knob::resized()
    {
        slider.setBounds ((getWidth() - 58) / 2 + xOffset, 30, 58, 58);
    }

    void Knob::paint (juce::Graphics& g)
    {
        const auto& p = getPalette();
        auto& look = LumoLookAndFeel::of (*this);

        g.setFont (look.labelFont (11.5f));
        g.setColour (p.textSecondary);
        g.drawFittedText (label, juce::Rectangle<int> (0, 0, getWidth(), juce::jmax (juce::jmin (getHeight(), 28) - 2, 0)),
            juce::Justification::centredBottom, 2, 1.0f);

        g.setFont (look.strongFont (13.0f));
        g.setColour (p.textPrimary);
        g.drawText (parameter != nullptr ? parameter->getCurrentValueAsText() : juce::String(),
            juce::Rectangle<int> (xOffset, 90, getWidth(), 18), juce::Justification::centred, false);
    }

} // namespace lumo::editor::mainview
