/*
 * Checks what the built plug-in tells a host about itself: identity, module metadata, buses,
 * parameters, accepted layouts and the language of its value texts. The suite loads the bundle
 * once and keeps both the live instance and a report made from it, and most tests only read that
 * shared report. The layout test queries the live instance, the metadata test parses a JSON file
 * inside the bundle, and the language test runs separate host processes. Array entries are looked
 * up by index, so the tests also pin the order of buses and parameters.
 */
#include "support/BuiltPlugin.h"

#include <gtest/gtest.h>

namespace
{
    class BuiltLumo : public testing::Test
    {
    protected:
        // A failed load returns at the assertion, before describe is called, so the report then
        // stays void.
        static void SetUpTestSuite()
        {
            loaded = new PluginHost::Loaded (PluginHost::load (builtBundle()));
            ASSERT_TRUE (*loaded) << loaded->error;
            report = PluginHost::describe (*loaded);
        }

        static void TearDownTestSuite()
        {
            // Nulling the pointer and emptying the report leaves nothing stale if the suite is set
            // up again in the same process, as with --gtest_repeat.
            delete loaded;
            loaded = nullptr;
            report = juce::var();
        }

        static juce::AudioPluginInstance& plugin() { return *loaded->instance; }

        // A pointer rather than an object, so that the plug-in is loaded and destroyed between
        // suite set-up and tear-down and not during static initialisation or at exit.
        static inline PluginHost::Loaded* loaded = nullptr;
        static inline juce::var report;
    };

    TEST_F (BuiltLumo, ReportsItsIdentityToTheHost)
    {
        EXPECT_EQ (report["name"].toString(), "LUMO");
        EXPECT_EQ (report["vendor"].toString(), "Quillon");
        EXPECT_EQ (report["version"].toString(), "1.0.2");
        EXPECT_EQ (report["format"].toString(), "VST3");
        EXPECT_EQ (report["category"].toString(), "Fx|Tools");
        EXPECT_FALSE ((bool) report["isInstrument"]);
        EXPECT_TRUE ((bool) report["acceptsMidi"]);
        EXPECT_TRUE ((bool) report["producesMidi"]);
        EXPECT_EQ ((double) report["tailSeconds"], 0.0);
        EXPECT_FALSE ((bool) report["supportsDoublePrecision"]);
    }

    /** moduleinfo.json is JSON5 (trailing commas); strict JSON once those are removed. */
    juce::var readModuleInfo()
    {
        const auto text = builtBundle().getChildFile ("Contents/Resources/moduleinfo.json").loadFileAsString();
        std::string strict;
        // Copies the text character by character and leaves out each comma that only closes a
        // list: from [1, 2, ] the first comma is kept and the second dropped.
        for (size_t i = 0; i < (size_t) text.length(); ++i)
        {
            const auto c = (char) text[(int) i];
            if (c == ',')
            {
                // Trimming skips spaces and line breaks, so a comma at the end of one line is
                // still matched with a bracket that opens the next.
                auto next = text.substring ((int) i + 1).trimStart();
                if (next.startsWithChar ('}') || next.startsWithChar (']'))
                    continue;
            }
            strict += c;
        }
        // Text that doesn't parse gives a void value, which the caller catches with its isObject
        // assertion.
        return juce::JSON::parse (juce::String (strict));
    }

    // Flattens an array so that it compares as one string: the entries Fx and Tools become
    // "Fx|Tools", the form the report uses for its category. A value that isn't an array gives an
    // empty string.
    juce::String joined (const juce::var& array)
    {
        juce::StringArray items;
        if (const auto* entries = array.getArray())
            for (const auto& entry : *entries)
                items.add (entry.toString());
        return items.joinIntoString ("|");
    }

    TEST_F (BuiltLumo, ModuleInfoDescribesTheFactoryAndBothClasses)
    {
        const auto moduleInfo = readModuleInfo();
        ASSERT_TRUE (moduleInfo.isObject());

        EXPECT_EQ (moduleInfo["Name"].toString(), "LUMO");
        EXPECT_EQ (moduleInfo["Version"].toString(), "1.0.2");
        const auto& factory = moduleInfo["Factory Info"];
        EXPECT_EQ (factory["Vendor"].toString(), "Quillon");
        EXPECT_EQ (factory["E-Mail"].toString(), "");
        EXPECT_TRUE ((bool) factory["Flags"]["Unicode"]);

        const auto* classes = moduleInfo["Classes"].getArray();
        ASSERT_NE (classes, nullptr);

        juce::StringArray categories;
        for (const auto& entry : *classes)
        {
            // Entries of other categories are passed over, so an additional kind of class in the
            // file doesn't fail the test.
            const auto category = entry["Category"].toString();
            if (category != "Audio Module Class" && category != "Component Controller Class")
                continue;

            categories.add (category);
            EXPECT_EQ (entry["Name"].toString(), "LUMO");
            EXPECT_EQ (entry["Vendor"].toString(), "Quillon");
            EXPECT_EQ (entry["Version"].toString(), "1.0.2");
            EXPECT_EQ ((int) entry["Class Flags"], 0);
            EXPECT_EQ ((int) entry["Cardinality"], 0x7fffffff) << "any number of instances";
            EXPECT_TRUE (entry["SDKVersion"].toString().startsWith ("VST 3."));
            EXPECT_EQ (joined (entry["Sub Categories"]), "Fx|Tools");
        }

        // Sorting makes the order of classes in the file irrelevant. The joined comparison still
        // fails on a missing or repeated class, since both names must appear exactly once.
        categories.sort (false);
        EXPECT_EQ (categories.joinIntoString (","), "Audio Module Class,Component Controller Class");
    }

    TEST_F (BuiltLumo, HasInputOutputAndADisabledTalkbackBus)
    {
        const auto* buses = report["buses"].getArray();
        ASSERT_NE (buses, nullptr);
        // Fatal, because the loop below takes references to entries 0 to 2 without checking the
        // range.
        ASSERT_EQ (buses->size(), 3);

        struct Expected
        {
            const char* name;
            const char* direction;
            const char* channels;
            bool enabled;
        };
        // Both inputs come before the output, and each row is compared with the bus at the same
        // index.
        const Expected expected[] { { "Input", "input", "Stereo", true },
            { "Talkback", "input", "Mono", false },
            { "Output", "output", "Stereo", true } };

        for (int i = 0; i < 3; ++i)
        {
            const auto& bus = buses->getReference (i);
            EXPECT_EQ (bus["name"].toString(), expected[i].name);
            EXPECT_EQ (bus["direction"].toString(), expected[i].direction);
            EXPECT_EQ (bus["channels"].toString(), expected[i].channels);
            EXPECT_EQ ((bool) bus["enabled"], expected[i].enabled) << expected[i].name;
        }
    }

    TEST_F (BuiltLumo, ExposesSixParametersInOrderWithTheirValueTexts)
    {
        const auto* parameters = report["parameters"].getArray();
        ASSERT_NE (parameters, nullptr);
        // The six of LUMO, then the bypass that the VST3 wrapper adds.
        ASSERT_EQ (parameters->size(), 7);

        struct Expected
        {
            const char* name;
            const char* defaultText;
            // The five value texts of a parameter, lowest first, joined with a bar. For Master,
            // 0.0 dB is the fourth of five, which agrees with the default of 0.75 checked at the
            // end.
            const char* texts;
        };
        const Expected expected[] {
            { "Program", "0.0 dB", "-20.0 dB|-10.0 dB|0.0 dB|+10.0 dB|+20.0 dB" },
            { "Talkback mic", "0.0 dB", "-20.0 dB|-10.0 dB|0.0 dB|+10.0 dB|+20.0 dB" },
            { "Dim while talking", "-15.0 dB", "-\xe2\x88\x9e|-45.0 dB|-30.0 dB|-15.0 dB|0.0 dB" },
            { "Talkback", "Off", "Off|Off|On|On|On" },
            { "Master", "0.0 dB", "-\xe2\x88\x9e|-28.0 dB|-12.8 dB|0.0 dB|+10.0 dB" },
            { "Mute", "Off", "Off|Off|On|On|On" },
        };

        // Stops at six: the wrapper's own parameter, at index 6, is checked by name only.
        for (int i = 0; i < 6; ++i)
        {
            const auto& parameter = parameters->getReference (i);
            juce::StringArray texts;
            for (const auto& text : *parameter["textsAtQuarters"].getArray())
                texts.add (text.toString());

            EXPECT_EQ (parameter["name"].toString(), expected[i].name);
            // The expected texts hold the infinity sign as UTF-8 bytes, which a juce::String built
            // directly from a char pointer would not decode.
            EXPECT_EQ (parameter["defaultText"].toString(), juce::String::fromUTF8 (expected[i].defaultText)) << expected[i].name;
            EXPECT_EQ (texts.joinIntoString ("|"), juce::String::fromUTF8 (expected[i].texts)) << expected[i].name;
        }

        EXPECT_NEAR ((double) parameters->getReference (4)["default"], 0.75, 1.0e-6) << "master's 0 dB sits at 0.75";
        EXPECT_EQ (parameters->getReference (6)["name"].toString(), "Bypass");
    }

    TEST_F (BuiltLumo, AcceptsOnlyEqualMonoOrStereoMainBusesAndAMonoOrStereoTalkback)
    {
        const auto layouts = PluginHost::tryLayouts (plugin());
        const auto* results = layouts.getArray();
        ASSERT_NE (results, nullptr);

        // Applied to the output only, as the input must equal the output and is thereby covered
        // too.
        auto isMonoOrStereo = [] (const juce::String& set)
        { return set == "Mono" || set == "Stereo"; };

        for (const auto& result : *results)
        {
            const auto input = result["input"].toString();
            const auto output = result["output"].toString();
            const auto talkback = result["talkback"].toString();
            // Stereo to Stereo is expected to pass with talkback disabled, Mono or Stereo, while
            // Mono to Stereo is expected to be refused whatever the talkback.
            const bool expected = isMonoOrStereo (output) && input == output
                && (talkback == "disabled" || isMonoOrStereo (talkback));

            EXPECT_EQ ((bool) result["accepted"], expected) << input << " -> " << output << ", talkback " << talkback;
        }
    }

    TEST_F (BuiltLumo, ValueTextsFollowTheLanguageOfTheProcess)
    {
        // Each language gets a process of its own, so neither run depends on the language of the
        // test process or on the instance the suite has loaded.
        const auto french = juce::JSON::parse (runHostProcess ({ "info", builtBundle().getFullPathName() }, "fr"));
        const auto english = juce::JSON::parse (runHostProcess ({ "info", builtBundle().getFullPathName() }, "en"));
        ASSERT_TRUE (french.isObject() && english.isObject());

        // Index 2 is "Dim while talking". Its default has a decimal separator, a comma in French
        // and a point in English, so the text shows which language was in force.
        EXPECT_EQ (french["parameters"][2]["defaultText"].toString(), "-15,0 dB");
        EXPECT_EQ (english["parameters"][2]["defaultText"].toString(), "-15.0 dB");
        EXPECT_EQ (french["parameters"][0]["name"].toString(), "Program") << "names the host sees stay English";
    }
}
