#pragma once

#include "MidiEvent.h"
#include "MidiMapping.h"
#include "../common/SpscQueue.h"
#include "../settings/UserSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>

namespace lumo::midi
{
    /** MIDI learn, remote control and feedback for the six parameters' functions, MIDI learn
        and remote control for the loudness reset (each press: a note on, or a controller at 64 or
        more; it has no state to feed back), and MIDI learn and feedback for the OBS light (a
        controller's lamp: lit while OBS plays on air with no cut in the last minute; what the
        controller sends on it moves nothing).

        Threads: the audio thread calls handleInput only; everything else runs on the message
        thread (the processor's timer, the editor). They meet through two single-producer
        single-consumer queues: learnt mappings and control moves from the audio thread to the
        timer (256 slots), feedback messages from the timer to the audio thread (128 slots). The
        armed function and the mappings are atomics the audio thread reads; a capture takes the
        armed function by exchange, so a capture and a disarm at the same moment never both win. */
    class MidiRemote
    {
    public:
        MidiRemote (juce::AudioProcessorValueTreeState& parameters, settings::UserSettings& settings);

        /** Audio thread: reads the controller's messages (learn captures and moves go to the
            timer), then replaces them with the pending feedback, so the host gets back feedback
            only, never its input. */
        void handleInput (juce::MidiBuffer& midi) noexcept;

        /** Timer: applies what the audio thread queued, then queues the feedback that changed
            (`obsPlaysWell`: OBS plays on air with no cut in the last minute, the OBS light). */
        void update (bool talkActive, bool obsPlaysWell = false);

        /** Every mapped function goes out again at the next update (after a preparation, a state
            load, feedback switched on). */
        void resendAll() noexcept;

        /** Arms learn for a function, or disarms it when it was the armed one. */
        void arm (int control);
        void cancelLearn() noexcept;
        int getLearnTarget() const noexcept;

        void clearMapping (int control);
        int getMapping (int control) const noexcept;

        void toggleFeedback();
        bool isFeedbackOn() const noexcept;

        /** What a press on the loudness reset's control does; the timer calls it. */
        std::function<void()> onLoudnessReset;

    private:
        bool captureLearn (int key) noexcept;
        void queueControlMove (int key, float value) noexcept;
        void apply (const MidiEvent& event);
        void setParameterInGesture (int control, float normalisedValue);
        void sendFeedback (bool talkActive, bool obsPlaysWell);
        int feedbackValue (int control, bool talkActive, bool obsPlaysWell) const;

        juce::AudioProcessorValueTreeState& parameters;
        settings::UserSettings& settings;

        std::atomic<int> learnTarget { -1 };
        std::array<std::atomic<int>, midicontrol::count> mappings {};
        common::SpscQueue<MidiEvent, 256> events;
        std::atomic<bool> feedbackOn { true };
        std::atomic<bool> feedbackResendAll { true };
        std::array<int, midicontrol::count> lastFeedbackValues {};
        common::SpscQueue<juce::uint32, 128> feedback;

        JUCE_DECLARE_NON_COPYABLE (MidiRemote)
    };

} // namespace lumo::midi
