/*
 * Puts a vertical slider over most of the component and paints a decibel scale beside it. The
 * attachment carries values between the slider and the master parameter. paint asks the slider
 * where a decibel value sits, so the scale follows the slider's own range and travel.
 */
#include "MasterFader.h"

#include "../shared/LumoLookAndFeel.h"
#include "../../dsp/ParameterTable.h"

namespace lumo::editor::mainview
{
    using shared::getPalette;
    using shared::LumoLookAndFeel;

    MasterFader::MasterFader (juce::AudioProcessorValueTreeState& parameters)
    {
        slider.setSliderStyle (juce::Slider::LinearVertical);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setWantsKeyboardFocus (false);
        slider.setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
        addAndMakeVisible (slider);

        // If the parameter is missing, the slider stays unbound. The attachment is declared after
        // the slider, so it is destroyed first and can still detach from it.
        if (auto* master = parameters.getParameter (dsp::params::master.id))
            attachment = std::make_unique<juce::SliderParameterAttachment> (*master, slider);

        // Comes after the attachment, whose constructor sets its own double-click value from the
        // parameter's default.
        slider.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
    }

    void MasterFader::resized()
    {
        // The 30 px on the left hold the figures, whose boxes end at x = 24.
        slider.setBounds (30, 0, getWidth() - 30, getHeight());
    }

    void MasterFader::paint (juce::Graphics& g)
    {
        struct Mark
        {
            double decibels;
            const char* figure;
        };
        static constexpr Mark marks[] { { 10.0, "+10" }, { 0.0, "0" }, { -10.0, "-10" }, { -20.0, "-20" },
            { -30.0, "-30" }, { -40.0, "-40" }, { -100.0, "-∞" } };

        const auto& p = getPalette();
        g.setFont (LumoLookAndFeel::of (*this).labelFont (10.0f));
        const auto cx = (float) slider.getX() + (float) slider.getWidth() * 0.5f;

        for (const auto& mark : marks)
        {
            const auto position = slider.isHorizontal() || slider.isVertical() ? (float) slider.getPositionOfValue (mark.decibels) : 0.0f;
            const auto y = (float) slider.getY() + position;

            g.setColour (p.textMuted.withAlpha (0.8f));
            g.fillRect (juce::Rectangle<float> (cx - 15.0f, y - 0.5f, 6.0f, 1.0f));
            g.fillRect (juce::Rectangle<float> (cx + 9.0f, y - 0.5f, 6.0f, 1.0f));

            g.setColour (p.textMuted);
            g.drawText (juce::String::fromUTF8 (mark.figure), juce::Rectangle<float> (0.0f, y - 7.0f, 24.0f, 14.0f),
                juce::Justification::centredRight, false);
        }
    }

} // namespace lumo::editor::mainview
