#include "TalkbackButton.h"

#include "LumoLookAndFeel.h"
#include "Texts.h"
#include "../../dsp/MixReadout.h"
#include "../../dsp/ParameterTable.h"

namespace lumo::editor::shared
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
        // In the on-air strip the button is a third as high: no glow, a smaller face.
        const auto compact = getHeight() < 40;
        const auto inset = compact ? 0.0f : 3.0f;
        const auto corner = compact ? 7.0f : 8.0f;
        const auto c = juce::jmax ((float) getWidth() - 2.0f * inset, 0.0f);
        const auto e = juce::jmax ((float) getHeight() - 2.0f * inset, 0.0f);
        // A press shows at once, before the engine's next block (a host that is not playing may
        // not run one): after it, the engine's state, latched or not.
        const auto talking = held || mix.isTalkActive();

        if (talking && ! compact)
        {
            // Three overlapping layers: the glow is densest next to the body.
            g.setColour (p.talkbackAccent.withAlpha (0.1f));
            for (int n = 3; n >= 1; --n)
            {
                const auto grow = 2.0f * (float) n;
                g.fillRoundedRectangle (inset - grow, inset - grow, juce::jmax (c + 2.0f * grow, 0.0f),
                    juce::jmax (e + 2.0f * grow, 0.0f), corner + grow);
            }
        }

        g.setColour (talking ? p.talkbackFill : p.buttonFill);
        g.fillRoundedRectangle (inset, inset, c, e, corner);
        g.setColour (talking ? p.talkbackAccent : p.buttonOutline);
        g.drawRoundedRectangle (inset + 0.5f, inset + 0.5f, juce::jmax (c - 1.0f, 0.0f), juce::jmax (e - 1.0f, 0.0f), corner, 1.0f);

        g.setColour (talking ? p.talkbackText : p.buttonText);
        g.setFont (LumoLookAndFeel::of (*this).strongFont (compact ? 11.5f : 14.5f).withExtraKerningFactor (0.1f));
        g.drawText (texts::talkbackButton.get(), getLocalBounds(), juce::Justification::centred, false);
    }

} // namespace lumo::editor::shared
