#include "OnAirStrip.h"

#include "LumoLookAndFeel.h"
#include "Texts.h"
#include "../dsp/MixReadout.h"
#include "../dsp/ParameterTable.h"

namespace lumo::editor
{
    namespace
    {
        constexpr int talkbackWidth = 96, muteWidth = 64, gap = 6;
    }

    OnAirStrip::OnAirStrip (juce::AudioProcessorValueTreeState& parameters, dsp::MixReadout& mixReadout, const server::ServerHost& serverHost)
        : talkbackButton (parameters, mixReadout),
          mix (mixReadout),
          server (serverHost)
    {
        addAndMakeVisible (talkbackButton);

        muteButton.getProperties().set ("variant", "mute");
        muteButton.setButtonText (texts::muteButton.get());
        muteButton.setClickingTogglesState (true);
        muteButton.setWantsKeyboardFocus (false);
        addAndMakeVisible (muteButton);
        if (auto* mute = parameters.getParameter (dsp::params::mute.id))
            muteAttachment = std::make_unique<juce::ButtonParameterAttachment> (*mute, muteButton);
    }

    OnAirStrip::~OnAirStrip() = default;

    void OnAirStrip::update()
    {
        talkbackButton.releaseIfMouseLost();

        if (const auto talking = mix.isTalkActive(); talking != shownTalking)
        {
            shownTalking = talking;
            talkbackButton.repaint();
        }

        if (const auto state = obsStateOf (server); state != shownState)
        {
            shownState = state;
            repaint (statusArea());
        }
    }

    juce::Rectangle<int> OnAirStrip::statusArea() const noexcept
    {
        return { 0, 0, juce::jmax (talkbackButton.getX() - gap, 0), getHeight() };
    }

    void OnAirStrip::resized()
    {
        const auto h = getHeight();
        muteButton.setBounds (getWidth() - muteWidth, 0, muteWidth, h);
        talkbackButton.setBounds (muteButton.getX() - gap - talkbackWidth, 0, talkbackWidth, h);
    }

    // The OBS panel's own words and colours, on one line: a dot, then the state.
    void OnAirStrip::paint (juce::Graphics& g)
    {
        const auto& p = getPalette();
        const auto state = shownState.value_or (obsStateOf (server));
        const auto& text = state == ObsState::receiving ? texts::obsReceiving : state == ObsState::waiting ? texts::waitingForObs
                                                                                                           : texts::outputUnavailable;
        const auto colour = state == ObsState::receiving ? p.success : state == ObsState::waiting ? p.warning
                                                                                                 : p.danger;
        const auto font = LumoLookAndFeel::of (*this).bodyFont (12.5f);
        const auto line = text.get();
        const auto area = statusArea();
        const auto textWidth = juce::jmin ((float) area.getWidth() - 14.0f, juce::GlyphArrangement::getStringWidth (font, line));
        const auto textLeft = (float) area.getRight() - textWidth;

        g.setColour (colour);
        g.fillEllipse (textLeft - 13.0f, (float) area.getCentreY() - 4.0f, 8.0f, 8.0f);
        g.setFont (font);
        g.setColour (p.textSecondary);
        g.drawText (line, area.toFloat().withLeft (textLeft), juce::Justification::centredLeft, true);
    }

} // namespace lumo::editor
