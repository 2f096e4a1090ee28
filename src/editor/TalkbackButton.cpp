#include "TalkbackButton.h"

#include "LumoLookAndFeel.h"
#include "Texts.h"
#include "../dsp/MixReadout.h"
#include "../dsp/ParameterTable.h"

namespace lumo::editor
{
    TalkbackButton::TalkbackButton (juce::AudioProcessorValueTreeState& parameterTree, dsp::MixReadout& mixReadout)
        : parameters (parameterTree),
          mix (mixReadout)
    {
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
        setWantsKeyboardFocus (false);
    }

    TalkbackButton::~TalkbackButton() { release (Ending::lost); }

    void TalkbackButton::mouseDown (const juce::MouseEvent&) { press(); }
    void TalkbackButton::mouseUp (const juce::MouseEvent&) { release (Ending::letGo); }

    void TalkbackButton::visibilityChanged() { releaseIfMouseLost(); }
    void TalkbackButton::parentHierarchyChanged() { releaseIfMouseLost(); }

    void TalkbackButton::releaseIfMouseLost()
    {
        if (held && (! isShowing() || juce::Desktop::getInstance().getNumDraggingMouseSources() == 0))
            release (Ending::lost);
    }

    void TalkbackButton::press()
    {
        held = true;
        mix.setTalkbackPressLost (false); // before the press it starts
        writeTalkback (1.0f);
        repaint();
    }

    // Only a press of this button is ended here: a latched talkback has no press left to end.
    void TalkbackButton::release (Ending ending)
    {
        if (! held)
            return;

        held = false;
        if (ending == Ending::lost)
            mix.setTalkbackPressLost (true); // before the release it shapes
        writeTalkback (0.0f);
        repaint();
    }

    void TalkbackButton::writeTalkback (float value)
    {
        if (auto* talkback = parameters.getParameter (dsp::params::talkback.id))
        {
            talkback->beginChangeGesture();
            talkback->setValueNotifyingHost (value);
            talkback->endChangeGesture();
        }
    }

    void TalkbackButton::paint (juce::Graphics& g)
    {
        const auto& p = getPalette();
        const auto c = (float) juce::jmax (getWidth() - 6, 0);
        const auto e = (float) juce::jmax (getHeight() - 6, 0);
        // A press shows at once, before the engine's next block (a host that is not playing may
        // not run one): after it, the engine's state, latched or not.
        const auto talking = held || mix.isTalkActive();

        if (talking)
        {
            // Three overlapping layers: the glow is densest next to the body.
            g.setColour (p.talkbackAccent.withAlpha (0.1f));
            for (int n = 3; n >= 1; --n)
            {
                const auto grow = 2.0f * (float) n;
                g.fillRoundedRectangle (3.0f - grow, 3.0f - grow, juce::jmax (c + 2.0f * grow, 0.0f),
                    juce::jmax (e + 2.0f * grow, 0.0f), 8.0f + grow);
            }
        }

        g.setColour (talking ? p.talkbackFill : p.buttonFill);
        g.fillRoundedRectangle (3.0f, 3.0f, c, e, 8.0f);
        g.setColour (talking ? p.talkbackAccent : p.buttonOutline);
        g.drawRoundedRectangle (3.5f, 3.5f, juce::jmax (c - 1.0f, 0.0f), juce::jmax (e - 1.0f, 0.0f), 8.0f, 1.0f);

        g.setColour (talking ? p.talkbackText : p.buttonText);
        g.setFont (LumoLookAndFeel::of (*this).strongFont (14.5f).withExtraKerningFactor (0.1f));
        g.drawText (texts::talkbackButton.get(), getLocalBounds(), juce::Justification::centred, false);
    }

} // namespace lumo::editor
