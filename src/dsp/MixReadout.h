#pragma once

namespace lumo::dsp
{
    /** What the window reads of the mix while it plays (whether talkback is on air, the meters'
        peaks and clip flags, the rate of the stream) and the one thing it tells it (a talkback
        press it lost). The engine raises the peaks on the audio thread; a reader takes them on
        the message thread by exchange, so a peak is shown once. */
    class MixReadout
    {
    public:
        virtual ~MixReadout() = default;

        virtual bool isTalkActive() const noexcept = 0;
        virtual double getStreamSampleRate() const noexcept = 0;

        /** The highest level since the last take (channel 0 left, 1 right), and 0 from then on. */
        virtual float takeOutputPeak (int channel) noexcept = 0;
        virtual float takeMicPeak() noexcept = 0;

        /** The window's own talkback press: false as it starts one, true when it loses one before
            the release came (the window closed or hidden, the mouse taken). A release that finds
            it true switches talkback off whatever the press's length: a short press latches only
            when the user let go of it, as a window that vanishes 0.2 s into a press must not leave
            the microphone on air where nobody sees it. */
        virtual void setTalkbackPressLost (bool lost) noexcept = 0;

        /** Sticky until resetClip. */
        virtual bool isClipped (int channel) const noexcept = 0;
        virtual void resetClip() noexcept = 0;
    };

} // namespace lumo::dsp
