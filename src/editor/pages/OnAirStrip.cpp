#include "OnAirStrip.h"

#include "../shared/LumoLookAndFeel.h"
#include "../shared/Texts.h"
#include "../../common/Language.h"
#include "../../dsp/MixReadout.h"
#include "../../dsp/ParameterTable.h"

namespace lumo::editor::pages
{
    using shared::getPalette;
    using shared::isFault;
    using shared::isMisplaced;
    using shared::LumoLookAndFeel;
    using shared::ObsState;
    using shared::obsStateOf;
    namespace texts = shared::texts;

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

        const auto state = obsStateOf (server);
        const auto delay = server.getPagePlayback().delayMs;
        if (state != shownState || (state == ObsState::plays && delay != shownDelay))
        {
            shownState = state;
            shownDelay = delay;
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

    juce::String OnAirStrip::lineFor (ObsState state) const
    {
        switch (state)
        {
            case ObsState::plays:
                if (const auto delay = server.getPagePlayback().delayMs; delay > 0) // none yet in the page's first report
                    return texts::obsPlaysShort (delay, common::isFrench());
                return texts::obsReceiving.get();
            case ObsState::receiving: return texts::obsReceiving.get();
            case ObsState::playsOffAir: return texts::obsPlaysOffAirShort.get();
            case ObsState::playsInBrowser: return texts::browserPlaysShort.get();
            case ObsState::playsNothing: return texts::obsPlaysNothing.get();
            case ObsState::frozen: return texts::obsPageFrozenShort.get();
            case ObsState::unavailable: return texts::outputUnavailable.get();
            case ObsState::waiting: break;
        }
        return texts::waitingForObs.get();
    }

    // The OBS panel's own words and colours, on one line: a dot, then the state.
    void OnAirStrip::paint (juce::Graphics& g)
    {
        const auto& p = getPalette();
        const auto state = shownState.value_or (obsStateOf (server));
        const auto colour = isFault (state) ? p.danger : state == ObsState::waiting || isMisplaced (state) ? p.warning : p.success;
        const auto font = LumoLookAndFeel::of (*this).bodyFont (12.5f);
        const auto line = lineFor (state);
        const auto area = statusArea();
        const auto textWidth = juce::jmin ((float) area.getWidth() - 14.0f, juce::GlyphArrangement::getStringWidth (font, line));
        const auto textLeft = (float) area.getRight() - textWidth;

        g.setColour (colour);
        g.fillEllipse (textLeft - 13.0f, (float) area.getCentreY() - 4.0f, 8.0f, 8.0f);
        g.setFont (font);
        g.setColour (p.textSecondary);
        g.drawText (line, area.toFloat().withLeft (textLeft), juce::Justification::centredLeft, true);
    }

} // namespace lumo::editor::pages
