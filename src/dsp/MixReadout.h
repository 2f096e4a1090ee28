#pragma once

namespace lumo::dsp
{
    /** What the window reads of the mix while it plays: whether talkback is on air, the meters'
        peaks and clip flags, and the rate of the stream. The engine raises the peaks on the audio
        thread; a reader takes them on the message thread by exchange, so a peak is shown once. */
    class MixReadout
    {
    public:
        virtual ~MixReadout() = default;

        virtual bool isTalkActive() const noexcept = 0;
        virtual double getStreamSampleRate() const noexcept = 0;

        /** The highest level since the last take (channel 0 left, 1 right), and 0 from then on. */
        virtual float takeOutputPeak (int channel) noexcept = 0;
        virtual float takeMicPeak() noexcept = 0;

        /** The window lost a talkback press it made (closed, hidden, or the mouse taken before the
            release came): the release that follows switches talkback off whatever the press's
            length. A short press latches only when the user let go of it; a window that vanishes
            0.2 s into a press must not leave the microphone on air where nobody sees it. */
        virtual void abandonTalkbackPress() noexcept = 0;

        /** Sticky until resetClip. */
        virtual bool isClipped (int channel) const noexcept = 0;
        virtual void resetClip() noexcept = 0;
    };

} // namespace lumo::dsp
