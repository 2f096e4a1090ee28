/*
 * Shows the state of the output to OBS as one line of text beside a talkback and a mute button.
 * update(), called on each tick, gathers the facts and repaints only the part whose state changed;
 * takeWords() keeps the last facts and the words made from them, and paint() draws those words.
 * The status takes whatever width the two buttons leave, so statusArea() is right only once
 * resized() has placed them.
 */
#include "OnAirStrip.h"

#include "../shared/LumoLookAndFeel.h"
#include "../shared/Texts.h"
#include "../../common/Language.h"
#include "../../dsp/MixReadout.h"
#include "../../dsp/ParameterTable.h"
#include "../../server/ServerHost.h"
#include "../../settings/UserSettings.h"

namespace lumo::editor::pages
{
    using shared::getPalette;
    using shared::AirWords;
    using shared::LumoLookAndFeel;
    namespace texts = shared::texts;

    namespace
    {
        constexpr int talkbackWidth = 96, muteWidth = 64, gap = 6;
    }

    OnAirStrip::OnAirStrip (juce::AudioProcessorValueTreeState& parameters, dsp::MixReadout& mixReadout, const server::ServerHost& serverHost,
        const settings::UserSettings& userSettings)
        : talkbackButton (parameters, mixReadout),
          mix (mixReadout),
          server (serverHost),
          settings (userSettings)
    {
        addAndMakeVisible (talkbackButton);

        muteButton.getProperties().set ("variant", "mute");
        muteButton.setButtonText (texts::muteButton.get());
        // The attachment below passes on the button's toggle state, so a click has to flip that
        // state first.
        muteButton.setClickingTogglesState (true);
        muteButton.setWantsKeyboardFocus (false);
        addAndMakeVisible (muteButton);
        // getParameter() gives null for an unknown identifier, and the button is then tied to
        // nothing. The attachment refers to the button; as a later member it is destroyed before
        // it.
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

        if (takeWords())
            repaint (statusArea());
    }

    // The one summary of what OBS plays, in the OBS panel's words and colour.
    bool OnAirStrip::takeWords()
    {
        // Everything the words depend on, language apart, has to be among these facts, or a change
        // in it would not reach the screen.
        const AirWords::Facts facts { server.getAir(), server.getProblem(), mix.getStreamSampleRate(), settings.getSaveProblem() };
        const auto french = common::isFrench();
        // shownFacts is empty at first and an empty optional equals no value, so the first call
        // always makes the words.
        if (facts == shownFacts && french == shownInFrench)
            return false;
        shownFacts = facts;
        shownInFrench = french;
        words = AirWords::of (facts, french);
        return true;
    }

    juce::Rectangle<int> OnAirStrip::statusArea() const noexcept
    {
        // At a width of 400 the mute button starts at 336 and talkback at 234, leaving the status
        // 0 to 228. The width stops at 0 in a narrow strip.
        return { 0, 0, juce::jmax (talkbackButton.getX() - gap, 0), getHeight() };
    }

    void OnAirStrip::resized()
    {
        const auto h = getHeight();
        muteButton.setBounds (getWidth() - muteWidth, 0, muteWidth, h);
        // Placed from the mute button's new position, so that one has to be set first.
        talkbackButton.setBounds (muteButton.getX() - gap - talkbackWidth, 0, talkbackWidth, h);
    }

    void OnAirStrip::setOverShade (bool over)
    {
        if (over == overShade)
            return;
        overShade = over;
        repaint (statusArea());
    }

    // The OBS panel's own words and colours, on one line: a dot, then the state.
    void OnAirStrip::paint (juce::Graphics& g)
    {
        const auto& p = getPalette();
        // A paint can come before the first update(); the words are then made here.
        if (! shownFacts.has_value())
            takeWords();
        const auto colour = words.in (p);
        const auto font = LumoLookAndFeel::of (*this).bodyFont (12.5f);
        const auto& line = words.line;
        const auto area = statusArea();
        const auto inset = overShade ? 9.0f : 0.0f; // inside the plate
        // The text is aligned to the right and cut to what is left after 14 pixels for the dot and
        // its gap, and the inset on both sides.
        const auto textWidth = juce::jmin ((float) area.getWidth() - 14.0f - 2.0f * inset, juce::GlyphArrangement::getStringWidth (font, line));
        const auto textLeft = (float) area.getRight() - inset - textWidth;

        if (overShade)
        {
            const auto plate = juce::Rectangle<float> (textLeft - 21.0f, 0.0f, textWidth + 21.0f + inset, (float) area.getHeight())
                                   .getIntersection (area.toFloat());
            g.setColour (p.buttonFill);
            g.fillRoundedRectangle (plate, 6.0f);
            g.setColour (p.buttonOutline);
            g.drawRoundedRectangle (plate.reduced (0.5f), 6.0f, 1.0f);
        }

        g.setColour (colour);
        g.fillEllipse (textLeft - 13.0f, (float) area.getCentreY() - 4.0f, 8.0f, 8.0f);
        g.setFont (font);
        g.setColour (overShade ? p.buttonText : p.textSecondary);
        // The extra pixel gives the measured text some slack, so that rounding does not end a line
        // that fits in an ellipsis.
        g.drawText (line, area.toFloat().withLeft (textLeft).withWidth (textWidth + 1.0f), juce::Justification::centredLeft, true);
    }

} // namespace lumo::editor::pages
