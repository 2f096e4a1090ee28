#pragma once

namespace lumo::dsp
{
    /** Decibels to linear gain: 10^(dB/20) above both the floor and -100 dB, else silence. */
    float dbToGain (float decibels, float floor);

    /** The master fader law: decibels (-100..+10) to fader position (0..1) and back,
        linear between the law's breakpoints, so that 0 dB sits at three quarters of the travel. */
    float masterToNormalised (float decibels);
    float normalisedToMaster (float position);

} // namespace lumo::dsp
