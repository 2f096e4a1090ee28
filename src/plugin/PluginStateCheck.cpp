#include "PluginStateCheck.h"

#include <cmath>
#include <limits>

namespace lumo::plugin
{
    namespace
    {
        constexpr int longestNumber = 40;
        constexpr int longestExponent = 3;

        int countDigits (juce::String::CharPointerType& p)
        {
            int count = 0;
            while (*p >= '0' && *p <= '9')
            {
                ++p;
                ++count;
            }
            return count;
        }

        bool hasPlainDecimalForm (const juce::String& text)
        {
            auto p = text.getCharPointer();

            if (*p == '-')
                ++p;

            if (countDigits (p) == 0)
                return false;

            if (*p == '.')
            {
                ++p;
                if (countDigits (p) == 0)
                    return false;
            }

            if (*p == 'e' || *p == 'E')
            {
                ++p;
                if (*p == '-' || *p == '+')
                    ++p;

                const auto digits = countDigits (p);
                if (digits == 0 || digits > longestExponent)
                    return false;
            }

            return p.isEmpty();
        }

        bool isPlainInteger (const juce::String& text)
        {
            auto p = text.getCharPointer();

            if (*p == '-')
                ++p;

            const auto digits = countDigits (p);
            return digits > 0 && digits <= 9 && p.isEmpty();
        }

        bool isPlainText (const juce::var* value, bool (*check) (const juce::String&))
        {
            return value == nullptr || (value->isString() && check (value->toString()));
        }
    }

    bool isPlainDecimal (const juce::String& text)
    {
        if (text.length() > longestNumber || ! hasPlainDecimalForm (text))
            return false;

        // Safe to read now that the exponent is short; read as the parameters will read it.
        const auto value = text.getDoubleValue();
        return std::isfinite (value) && std::abs (value) <= (double) std::numeric_limits<float>::max();
    }

    bool hasPlainNumbers (const juce::ValueTree& state)
    {
        for (const auto* integer : { "obsPort", "loudnessTarget" })
            if (! isPlainText (state.getPropertyPointer (integer), isPlainInteger))
                return false;

        // The parameters look for their values in every child with their "id", whatever its name.
        for (const auto& child : state)
            if (! isPlainText (child.getPropertyPointer ("value"), isPlainDecimal))
                return false;

        return true;
    }

} // namespace lumo::plugin
