#pragma once

#include "support/ProcessorHarness.h"
#include "editor/LumoEditor.h"
#include "editor/shared/LumoLookAndFeel.h"
#include "editor/shared/ThemePalette.h"

using namespace lumo::editor;

/** Editor components over an in-process processor, painted with LUMO's look-and-feel through
    the framework's own snapshot: what a person would see, pixel for pixel. */
struct EditorFixture
{
    EditorFixture() { holder.setLookAndFeel (&lookAndFeel); }
    ~EditorFixture()
    {
        holder.removeAllChildren();
        holder.setLookAndFeel (nullptr);
        lumo::editor::shared::themeIndex = 1;
        LumoEditor::processInterfaceSize = 0;
        LumoEditor::processSoftwareDrawing = -1;
    }

    void useTheme (int index)
    {
        lumo::editor::shared::themeIndex = index;
        lookAndFeel.applyTheme();
    }

    /** The component as painted at its own size on a transparent image. */
    juce::Image paint (juce::Component& component)
    {
        if (component.getParentComponent() != &holder)
        {
            // Laid out again with LUMO's look, as inside the editor.
            holder.addChildComponent (component);
            component.sendLookAndFeelChange();
        }
        holder.setSize (juce::jmax (holder.getWidth(), component.getRight()), juce::jmax (holder.getHeight(), component.getBottom()));
        return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    }

    void setPlain (const char* id, float plainValue) { processorHarness.set (id, plainValue); }
    void setNormalised (const char* id, float value)
    {
        processorHarness.processor.parameters.getParameter (id)->setValueNotifyingHost (value);
    }
    float plain (const char* id)
    {
        auto* parameter = processorHarness.processor.parameters.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    }

    ProcessorHarness processorHarness;
    lumo::plugin::LumoProcessor& processor = processorHarness.processor;
    lumo::editor::shared::LumoLookAndFeel lookAndFeel;
    juce::Component holder;
};

/** How far apart two colours are, channel by channel, alpha included. */
inline int colourDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
        std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()));
}

/** A synthetic mouse event on a component, at a position in its own coordinates. */
inline juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position, int clicks = 1,
    juce::Point<float> downAt = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys::leftButtonModifier,
        juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
        juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
        juce::MouseInputSource::defaultTiltY, &component, &component, now, downAt, now, clicks, false);
}
