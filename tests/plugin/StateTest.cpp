// The plug-in state as a DAW saves and restores it through the VST3 interface.
#include "support/HostedLumo.h"

#include <gtest/gtest.h>

namespace
{
    /** The bytes the plug-in's component gave the host: the IComponent part of JUCE's host state. */
    juce::MemoryBlock componentState (juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock hostState;
        plugin.getStateInformation (hostState);
        juce::MemoryBlock bytes;
        if (auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
            bytes.fromBase64Encoding (head->getChildElementAllSubText ("IComponent", {}));
        return bytes;
    }

    /** Gives the plug-in's component exactly these bytes, as a DAW loading a project does. */
    void loadComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& bytes)
    {
        juce::XmlElement head ("VST3PluginState");
        head.createNewChildElement ("IComponent")->addTextElement (bytes.toBase64Encoding());
        juce::MemoryBlock hostState;
        juce::AudioProcessor::copyXmlToBinary (head, hostState);
        plugin.setStateInformation (hostState.getData(), (int) hostState.getSize());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    /** The XML inside the framework's wrapper ("VC2!", length, text). */
    std::unique_ptr<juce::XmlElement> stateXml (const juce::MemoryBlock& bytes)
    {
        return juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int) bytes.getSize());
    }

    juce::MemoryBlock wrap (const juce::XmlElement& xml)
    {
        juce::MemoryBlock bytes;
        juce::AudioProcessor::copyXmlToBinary (xml, bytes);
        return bytes;
    }

    juce::AudioProcessorParameter* parameter (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        return PluginHost::findParameter (plugin, name);
    }

    std::vector<float> parameterValues (juce::AudioPluginInstance& plugin)
    {
        std::vector<float> values;
        for (const auto* name : { "Program", "Talkback mic", "Dim while talking", "Talkback", "Master", "Mute" })
            values.push_back (parameter (plugin, name)->getValue());
        return values;
    }

    class PluginState : public testing::Test
    {
    protected:
        void SetUp() override { ASSERT_TRUE (lumo.isLoaded()); }

        int listeningPort() const { return HostedLumo::firstPort(); }

        HostedLumo lumo;
    };

    TEST_F (PluginState, ASavedStateHasTalkbackOffAndThePort)
    {
        parameter (lumo.plugin(), "Talkback")->setValueNotifyingHost (1.0f);
        lumo.process ([] (int, juce::int64)
            { return 0.0f; });

        const auto xml = stateXml (componentState (lumo.plugin()));
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "LUMO");
        EXPECT_EQ (xml->getStringAttribute ("talkback"), "0");
        EXPECT_EQ (xml->getStringAttribute ("obsPort"), "0");
        EXPECT_EQ (xml->getNumChildElements(), 6);
    }

    TEST_F (PluginState, EveryParameterComesBackExactlyAndTalkbackComesBackOff)
    {
        // clang-format off
        const std::vector<std::pair<const char*, float>> chosen {
            { "Program", 0.3125f },
            { "Talkback mic", 0.8f },
            { "Dim while talking", 0.25f },
            { "Master", 0.61f },
            { "Mute", 1.0f },
        };
        // clang-format on
        for (const auto& [name, value] : chosen)
            parameter (lumo.plugin(), name)->setValueNotifyingHost (value);

        auto xml = stateXml (componentState (lumo.plugin()));
        ASSERT_NE (xml, nullptr);
        const auto saved = parameterValues (lumo.plugin());

        // A project saved while talkback was held down.
        for (auto* element : xml->getChildWithTagNameIterator ("PARAM"))
            if (element->getStringAttribute ("id") == "talkback")
                element->setAttribute ("value", 1.0);

        for (const auto* name : { "Program", "Talkback mic", "Dim while talking", "Master" })
            parameter (lumo.plugin(), name)->setValueNotifyingHost (0.5f);
        parameter (lumo.plugin(), "Mute")->setValueNotifyingHost (0.0f);

        loadComponentState (lumo.plugin(), wrap (*xml));
        EXPECT_EQ (parameterValues (lumo.plugin()), saved);
        EXPECT_EQ (parameter (lumo.plugin(), "Talkback")->getValue(), 0.0f);
    }

    TEST_F (PluginState, TheSavedPortMovesTheServerAndNoPortMeansAutomatic)
    {
        auto xml = stateXml (componentState (lumo.plugin()));
        ASSERT_NE (xml, nullptr);
        ASSERT_EQ (listeningPort(), 47100);

        xml->setAttribute ("obsPort", 47105);
        loadComponentState (lumo.plugin(), wrap (*xml));
        EXPECT_EQ (listeningPort(), 47105);
        EXPECT_EQ (stateXml (componentState (lumo.plugin()))->getStringAttribute ("obsPort"), "47105");

        xml->removeAttribute ("obsPort");
        loadComponentState (lumo.plugin(), wrap (*xml));
        EXPECT_EQ (listeningPort(), 47100);
    }

    // The loudness target belongs to the project, as the port does: a target LUMO offers comes
    // back, another number means none, and text that is no plain number makes the whole state
    // foreign (the one before it stays), as for the port.
    TEST_F (PluginState, TheLoudnessTargetComesBackAndAnythingElseMeansNone)
    {
        auto xml = stateXml (componentState (lumo.plugin()));
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("loudnessTarget"), "0");

        // clang-format off
        const std::vector<std::pair<const char*, const char*>> loaded {
            { "-16", "-16" },
            { "loud", "-16" },
            { "-15", "0" },
            { "-23", "-23" },
            { "", "-23" },
            { "-2147483648", "-23" },
            { "-14", "-14" },
        };
        // clang-format on
        for (const auto& [stored, expected] : loaded)
        {
            xml->setAttribute ("loudnessTarget", stored);
            loadComponentState (lumo.plugin(), wrap (*xml));
            EXPECT_EQ (stateXml (componentState (lumo.plugin()))->getStringAttribute ("loudnessTarget"), expected) << stored;
        }

        xml->removeAttribute ("loudnessTarget");
        loadComponentState (lumo.plugin(), wrap (*xml));
        EXPECT_EQ (stateXml (componentState (lumo.plugin()))->getStringAttribute ("loudnessTarget"), "0") << "an older project";
    }

    struct DamagedState
    {
        const char* name;
        std::function<juce::MemoryBlock (const juce::MemoryBlock& good)> make;
    };

    void PrintTo (const DamagedState& c, std::ostream* out) { *out << c.name; }

    /** The framework's wrapper around a text, with the true length unless another is declared. */
    juce::MemoryBlock bytesOf (std::initializer_list<const char*> parts, int declaredLength = -1)
    {
        juce::MemoryOutputStream out;
        out.write ("VC2!", 4);
        juce::String text;
        for (auto* part : parts)
            text << part;
        out.writeInt (declaredLength != -1 ? declaredLength : (int) text.getNumBytesAsUTF8());
        out << text;
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    juce::String repeated (const char* token, int times)
    {
        return juce::String::repeatedString (token, times);
    }

    /** The good state with one attribute set: on the root, or on the PARAM of that id. */
    juce::MemoryBlock withAttribute (const juce::MemoryBlock& good, const char* paramId, const char* attribute, const char* value)
    {
        auto xml = stateXml (good);
        auto* element = paramId == nullptr ? xml.get() : xml->getChildByAttribute ("id", paramId);
        element->setAttribute (attribute, value);
        return wrap (*xml);
    }

    class DamagedStates : public PluginState, public testing::WithParamInterface<DamagedState>
    {};

    TEST_P (DamagedStates, ChangeNothingAndNeverCrash)
    {
        auto moved = stateXml (componentState (lumo.plugin()));
        ASSERT_NE (moved, nullptr);
        for (const auto* name : { "Program", "Talkback mic", "Dim while talking", "Master" })
            parameter (lumo.plugin(), name)->setValueNotifyingHost (0.25f);
        parameter (lumo.plugin(), "Mute")->setValueNotifyingHost (1.0f);
        const auto before = parameterValues (lumo.plugin());
        const auto good = componentState (lumo.plugin());

        loadComponentState (lumo.plugin(), GetParam().make (good));

        EXPECT_EQ (parameterValues (lumo.plugin()), before);
        EXPECT_EQ (listeningPort(), 47100);
    }

    // One row a line.
    // clang-format off
    INSTANTIATE_TEST_SUITE_P (Table, DamagedStates, testing::Values (
        DamagedState { "AnotherPlugin", [] (const juce::MemoryBlock&) { return bytesOf ({ "<OTHER obsPort=\"47105\"><PARAM id=\"program\" value=\"20\"/></OTHER>" }); } },
        DamagedState { "Truncated", [] (const juce::MemoryBlock& good) { return juce::MemoryBlock (good.getData(), good.getSize() / 2); } },
        DamagedState { "WrongMagic", [] (const juce::MemoryBlock& good) { auto bytes = good; static_cast<char*> (bytes.getData())[3] = '?'; return bytes; } },
        DamagedState { "ZeroLength", [] (const juce::MemoryBlock&) { return bytesOf ({ "<LUMO obsPort=\"47105\"/>" }, 0); } },
        DamagedState { "NegativeLength", [] (const juce::MemoryBlock&) { return bytesOf ({ "<LUMO obsPort=\"47105\"/>" }, -5); } },
        DamagedState { "RandomBytes", [] (const juce::MemoryBlock&) { juce::MemoryBlock bytes (4096); juce::Random random (99); random.fillBitsRandomly (bytes.getData(), bytes.getSize()); return bytes; } },
        DamagedState { "MalformedUtf8", [] (const juce::MemoryBlock&) { return bytesOf ({ "<LUMO obsPort=\"47105\"><PARAM id=\"program\" value=\"20\"/></LUMO>\xf0\x9f" }); } },
        DamagedState { "EndlessForTheXmlReader", [] (const juce::MemoryBlock&) { return bytesOf ({ "<?\?><LUMO obsPort=\"47105\"><?\?>V" }); } },
        DamagedState { "NotXml", [] (const juce::MemoryBlock&) { return bytesOf ({ "this is not <XML at all" }); } },
        DamagedState { "Empty", [] (const juce::MemoryBlock&) { return juce::MemoryBlock(); } },
        DamagedState { "EightBytes", [] (const juce::MemoryBlock&) { return juce::MemoryBlock ("VC2!\x01\x00\x00\x00", 8); } },
        // Numbers the framework's reader cannot take, or takes for what they are not.
        DamagedState { "ExponentOfTwentyDigits", [] (const juce::MemoryBlock& good) { return withAttribute (good, "program", "value", "000.000000e0307445734561825860"); } },
        DamagedState { "NotANumber", [] (const juce::MemoryBlock& good) { return withAttribute (good, "master", "value", "nan"); } },
        DamagedState { "Infinite", [] (const juce::MemoryBlock& good) { return withAttribute (good, "program", "value", "-1e999"); } },
        DamagedState { "BeyondAFloat", [] (const juce::MemoryBlock& good) { return withAttribute (good, "mic", "value", "1e39"); } },
        DamagedState { "TrailingText", [] (const juce::MemoryBlock& good) { return withAttribute (good, "tbdim", "value", "-12dB"); } },
        DamagedState { "Hexadecimal", [] (const juce::MemoryBlock& good) { return withAttribute (good, "mute", "value", "0x0"); } },
        DamagedState { "Blank", [] (const juce::MemoryBlock& good) { return withAttribute (good, "program", "value", ""); } },
        DamagedState { "LongerThanAnyWrittenNumber", [] (const juce::MemoryBlock& good) { return withAttribute (good, "program", "value", "0.000000000000000000000000000000000000000001"); } },
        DamagedState { "BinaryValue", [] (const juce::MemoryBlock& good) { auto xml = stateXml (good); auto* programme = xml->getChildByAttribute ("id", "program"); programme->removeAttribute ("value"); programme->setAttribute ("base64:value", juce::MemoryBlock (4, true).toBase64Encoding()); return wrap (*xml); } },
        DamagedState { "NotAParamElement", [] (const juce::MemoryBlock& good) { auto xml = stateXml (good); xml->removeChildElement (xml->getChildByAttribute ("id", "program"), true); auto* other = xml->createNewChildElement ("OTHER"); other->setAttribute ("id", "program"); other->setAttribute ("value", "nan"); return wrap (*xml); } },
        DamagedState { "PortWithText", [] (const juce::MemoryBlock& good) { return withAttribute (good, nullptr, "obsPort", "47105x"); } },
        DamagedState { "NestedTooDeepForTheReader", [] (const juce::MemoryBlock&) { return bytesOf ({ "<LUMO obsPort=\"47105\">", repeated ("<a>", 100000).toRawUTF8() }); } },
        DamagedState { "NestedDeeperThanLumoWrites", [] (const juce::MemoryBlock&) { return bytesOf ({ "<LUMO obsPort=\"47105\"><a><b><c><d/></c></b></a></LUMO>" }); } },
        DamagedState { "AQuarterMegabyteOfOpenComments", [] (const juce::MemoryBlock&) { return bytesOf ({ "<LUMO obsPort=\"47105\">", repeated ("<!--", 65536).toRawUTF8(), "--></LUMO>" }); } },
        DamagedState { "PortOfManyDigits", [] (const juce::MemoryBlock& good) { return withAttribute (good, nullptr, "obsPort", "00000000000000047105"); } },
        DamagedState { "TargetBeyondAnInteger", [] (const juce::MemoryBlock& good) { return withAttribute (good, nullptr, "loudnessTarget", "-2147483649"); } }),
        [] (const auto& testInfo)
        { return std::string (testInfo.param.name); });
    // clang-format on
}
