#include "MidiRemote.h"

namespace lumo::midi
{
    namespace
    {
        bool isControl (int control) noexcept
        {
            return control >= 0 && control < midicontrol::count;
        }
    }

    MidiRemote::MidiRemote (juce::AudioProcessorValueTreeState& parameterTree, settings::UserSettings& userSettings)
        : parameters (parameterTree),
          settings (userSettings)
    {
        for (int control = 0; control < midicontrol::count; ++control)
            mappings[(size_t) control] = midimapping::sanitised (settings.getMidiMapping (midicontrol::functionIds[(size_t) control]));

        feedbackOn = settings.isMidiFeedbackOn();
        lastFeedbackValues.fill (-1);
    }

    //==============================================================================
    void MidiRemote::handleInput (juce::MidiBuffer& midi) noexcept
    {
        for (const auto metadata : midi)
        {
            if (metadata.numBytes < 3)
                continue;

            const auto* bytes = metadata.data;
            const auto type = bytes[0] & 0xf0;
            const auto channel = (bytes[0] & 0x0f) + 1;
            const auto number = bytes[1] & 0x7f;
            const auto data2 = bytes[2] & 0x7f;

            if (type == 0xb0)
            {
                const auto key = midimapping::make (midimapping::controlChange, channel, number);
                if (! captureLearn (key))
                    queueControlMove (key, (float) data2 / 127.0f);
            }
            else if (type == 0x80 || type == 0x90)
            {
                const auto key = midimapping::make (midimapping::note, channel, number);
                const auto pressed = type == 0x90 && data2 != 0;
                if (! (pressed && captureLearn (key)))
                    queueControlMove (key, pressed ? 1.0f : 0.0f);
            }
        }

        midi.clear();

        for (juce::uint32 message; feedback.pop (message);)
        {
            const juce::uint8 bytes[] { (juce::uint8) message, (juce::uint8) (message >> 8), (juce::uint8) (message >> 16) };
            midi.addEvent (bytes, 3, 0);
        }
    }

    bool MidiRemote::captureLearn (int key) noexcept
    {
        if (learnTarget.load() < 0)
            return false;

        // A disarm at the same moment wins or loses as a whole: the loser queues control -1.
        const auto control = learnTarget.exchange (-1);
        events.push ({ control, 0.0f, key });
        return true;
    }

    void MidiRemote::queueControlMove (int key, float value) noexcept
    {
        for (int control = 0; control < midicontrol::count; ++control)
        {
            if (mappings[(size_t) control].load() == key)
            {
                events.push ({ control, value, midimapping::none });
                return;
            }
        }
    }

    //==============================================================================
    void MidiRemote::update (bool talkActive, bool obsPlaysWell)
    {
        for (MidiEvent event; events.pop (event);)
            apply (event);

        sendFeedback (talkActive, obsPlaysWell);
    }

    void MidiRemote::apply (const MidiEvent& event)
    {
        if (! isControl (event.control))
            return;

        if (event.mapping >= 0)
        {
            mappings[(size_t) event.control] = event.mapping;
            settings.setMidiMapping (midicontrol::functionIds[(size_t) event.control], event.mapping);
            feedbackResendAll = true;
            return;
        }

        // Each press resets, as mute toggles: from 64, or a note on. Resetting again while a knob
        // is turned past the middle only starts the figures a moment later.
        if (event.control == midicontrol::loudnessReset)
        {
            if (event.value >= 0.5f && onLoudnessReset != nullptr)
                onLoudnessReset();
            return;
        }

        // A lamp: what the controller sends on it (its button pressed) moves nothing.
        if (event.control == midicontrol::obsLight)
            return;

        auto* parameter = parameters.getParameter (midicontrol::parameterIds[(size_t) event.control]);

        if (event.control == midicontrol::mute)
        {
            if (event.value >= 0.5f)
                setParameterInGesture (event.control, parameter->getValue() > 0.5f ? 0.0f : 1.0f);
        }
        else if (event.control == midicontrol::talkback)
        {
            setParameterInGesture (event.control, event.value >= 0.5f ? 1.0f : 0.0f);
        }
        else
        {
            // The controller already shows this position: no echo.
            setParameterInGesture (event.control, event.value);
            lastFeedbackValues[(size_t) event.control] = juce::roundToInt (parameter->getValue() * 127.0f);
        }
    }

    void MidiRemote::setParameterInGesture (int control, float normalisedValue)
    {
        auto* parameter = parameters.getParameter (midicontrol::parameterIds[(size_t) control]);
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (normalisedValue);
        parameter->endChangeGesture();
    }

    void MidiRemote::sendFeedback (bool talkActive, bool obsPlaysWell)
    {
        const auto resend = feedbackResendAll.exchange (false);

        if (! feedbackOn)
            return;

        for (int control = 0; control < midicontrol::count; ++control)
        {
            const auto mapping = mappings[(size_t) control].load();
            if (mapping < 0 || ! midicontrol::hasFeedback (control))
                continue;

            const auto isNote = midimapping::kindOf (mapping) != midimapping::controlChange;
            if (isNote && midicontrol::isContinuous (control))
                continue;

            const auto value = feedbackValue (control, talkActive, obsPlaysWell);
            if (! resend && value == lastFeedbackValues[(size_t) control])
                continue;

            lastFeedbackValues[(size_t) control] = value;

            const auto channel = (juce::uint32) midimapping::channelOf (mapping);
            const auto number = (juce::uint32) midimapping::numberOf (mapping);
            const auto message = ! isNote ? (0xb0u + channel - 1) | (number << 8) | ((juce::uint32) value << 16)
                : value > 0               ? (0x90u + channel - 1) | (number << 8) | (127u << 16)
                                          : (0x80u + channel - 1) | (number << 8);
            feedback.push (message);
        }
    }

    int MidiRemote::feedbackValue (int control, bool talkActive, bool obsPlaysWell) const
    {
        if (control == midicontrol::talkback)
            return talkActive ? 127 : 0;
        if (control == midicontrol::obsLight)
            return obsPlaysWell ? 127 : 0;

        const auto value = parameters.getParameter (midicontrol::parameterIds[(size_t) control])->getValue();

        if (control == midicontrol::mute)
            return value > 0.5f ? 127 : 0;

        return juce::roundToInt (value * 127.0f);
    }

    //==============================================================================
    void MidiRemote::resendAll() noexcept { feedbackResendAll = true; }

    void MidiRemote::arm (int control)
    {
        auto expected = control;
        if (! learnTarget.compare_exchange_strong (expected, -1))
            learnTarget.exchange (control);
    }

    void MidiRemote::cancelLearn() noexcept { learnTarget = -1; }
    int MidiRemote::getLearnTarget() const noexcept { return learnTarget; }

    void MidiRemote::clearMapping (int control)
    {
        if (! isControl (control))
            return;

        mappings[(size_t) control] = midimapping::none;
        settings.setMidiMapping (midicontrol::functionIds[(size_t) control], midimapping::none);
    }

    int MidiRemote::getMapping (int control) const noexcept
    {
        return isControl (control) ? mappings[(size_t) control].load() : midimapping::none;
    }

    void MidiRemote::toggleFeedback()
    {
        const auto on = ! feedbackOn.load();
        feedbackOn = on;
        settings.setMidiFeedbackOn (on);

        if (on)
            feedbackResendAll = true;
    }

    bool MidiRemote::isFeedbackOn() const noexcept { return feedbackOn; }

} // namespace lumo::midi
