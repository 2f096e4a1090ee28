#include "common/Language.h"

#include <gtest/gtest.h>

using namespace lumo::common;

namespace
{
    struct DecisionCase
    {
        const char* forced;
        const char* user;
        const char* display;
        bool french;
    };

    class LanguageDecision : public testing::TestWithParam<DecisionCase>
    {};

    TEST_P (LanguageDecision, FollowsOverrideThenLocaleThenDisplayLanguage)
    {
        const auto& c = GetParam();
        EXPECT_EQ (decideFrench ({ c.forced, c.user, c.display }), c.french)
            << "LUMO_LANG='" << c.forced << "' user='" << c.user << "' display='" << c.display << "'";
    }

    // One row a line.
    // clang-format off
    INSTANTIATE_TEST_SUITE_P (Table, LanguageDecision, testing::Values (
        // The override decides alone, on an English and on a French system.
        DecisionCase { "fr", "en", "en", true },
        DecisionCase { "FR", "en", "en", true },
        DecisionCase { "fr_CA", "en", "en", true },
        DecisionCase { "fr-BE", "en", "en", true },
        DecisionCase { "french", "en", "en", true },
        DecisionCase { "en", "fr", "fr", false },
        DecisionCase { "de", "fr", "fr", false },
        DecisionCase { "x", "fr", "fr", false },
        DecisionCase { " fr", "fr", "fr", false },
        // Empty override: as if unset.
        DecisionCase { "", "fr", "en", true },
        DecisionCase { "", "FR", "en", true },
        DecisionCase { "", "en", "fr", true },
        DecisionCase { "", "en", "fr-CA", true },
        DecisionCase { "", "de", "en", false },
        DecisionCase { "", "en", "en", false }));
    // clang-format on

    TEST (FormatDb, WritesSignedValuesWithOneDecimalInBothLanguages)
    {
        struct Case
        {
            float value, floor;
            const char* english;
            const char* french;
        };
        const Case cases[] {
            { -12.0f, -1000.0f, "-12.0 dB", "-12,0 dB" },
            { 3.5f, -1000.0f, "+3.5 dB", "+3,5 dB" },
            { 0.0f, -1000.0f, "0.0 dB", "0,0 dB" },
            { 0.03f, -1000.0f, "0.0 dB", "0,0 dB" },
            { 0.045f, -1000.0f, "+0.0 dB", "+0,0 dB" },
            { -0.045f, -1000.0f, "-0.0 dB", "-0,0 dB" },
            { 2.25f, -99.0f, "+2.2 dB", "+2,2 dB" }, // a tie, rounded as the library rounds it
            { -59.8f, -59.9f, "-59.8 dB", "-59,8 dB" },
            { -98.9f, -99.0f, "-98.9 dB", "-98,9 dB" },
            { -60.0f, -59.9f, "-\xe2\x88\x9e", "-\xe2\x88\x9e" },
            { -99.0f, -99.0f, "-\xe2\x88\x9e", "-\xe2\x88\x9e" },
            { -100.0f, -99.0f, "-\xe2\x88\x9e", "-\xe2\x88\x9e" },
        };

        for (const auto& c : cases)
        {
            EXPECT_EQ (formatDb (c.value, c.floor, false), juce::String::fromUTF8 (c.english)) << c.value;
            EXPECT_EQ (formatDb (c.value, c.floor, true), juce::String::fromUTF8 (c.french)) << c.value;
        }
    }

    TEST (ChooseText, PicksTheProcessLanguageAndTreatsNullAsEmpty)
    {
        const auto french = isFrench();
        EXPECT_EQ (chooseText ("Bonjour", "Hello"), french ? "Bonjour" : "Hello");
        EXPECT_EQ (chooseText (french ? nullptr : "x", french ? "x" : nullptr), juce::String());
        EXPECT_EQ (isFrench(), french) << "the decision is fixed for the process";
    }
}
