#include "Language.h"
#include "Platform.h"

namespace lumo::common
{
    namespace
    {
        bool startsWithFrench (const juce::String& language)
        {
            return language.toLowerCase().startsWith ("fr");
        }
    }

    bool decideFrench (const LanguageSignals& signals)
    {
        // An override decides alone, taken literally: " fr" is not French.
        if (signals.forcedLanguage.isNotEmpty())
            return startsWithFrench (signals.forcedLanguage);

        return startsWithFrench (signals.userLanguage) || startsWithFrench (signals.displayLanguage);
    }

    LanguageSignals readLanguageSignals()
    {
        return { juce::SystemStats::getEnvironmentVariable ("LUMO_LANG", {}),
            platform::userLanguage(),
            platform::displayLanguage() };
    }

    bool isFrench()
    {
        static const bool french = decideFrench (readLanguageSignals());
        return french;
    }

    juce::String chooseText (const char* french, const char* english)
    {
        const char* chosen = isFrench() ? french : english;
        return chosen != nullptr ? juce::String::fromUTF8 (chosen) : juce::String();
    }

    juce::String formatDb (float value, float floor)
    {
        return formatDb (value, floor, isFrench());
    }

    juce::String formatDb (float value, float floor, bool french)
    {
        if (value <= floor)
            return juce::String::fromUTF8 ("-∞");

        auto number = juce::String (std::abs ((double) value), 1);

        if (french)
            number = number.replaceCharacter ('.', ',');

        // The sign follows the value, not the rounded text: 0.045 reads "+0.0 dB".
        const auto sign = value > 0.04f ? "+" : (value < -0.04f ? "-" : "");
        return sign + number + " dB";
    }

} // namespace lumo::common
