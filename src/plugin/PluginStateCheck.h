#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace lumo::plugin
{
    /** Whether text is a number as the framework writes one: an optional minus sign, digits with
        perhaps a decimal part, perhaps an exponent of at most three digits, no more than 40
        characters in all, and finite as a float. The framework's own number reader overflows on
        an exponent of many digits, so outside text is checked with this before it is read. */
    bool isPlainDecimal (const juce::String& text);

    /** Whether the numbers a loaded state hands on are all plain: the root's "obsPort" and
        "loudnessTarget" (integers) and the "value" of every child (PARAM, as written; the parameters read any child). A property missing is fine (its default applies); one
        that is not text (the framework makes binary data of a "base64:" attribute) is not. */
    bool hasPlainNumbers (const juce::ValueTree& state);

} // namespace lumo::plugin
