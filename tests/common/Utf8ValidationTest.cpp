#include "common/Utf8Validation.h"

#include <gtest/gtest.h>

#include <string>

using namespace lumo::common;

namespace
{
    TEST (Utf8Validation, AcceptsWellFormedTextAndRefusesEveryMalformedKind)
    {
        struct Case
        {
            std::string bytes;
            bool valid;
            const char* what;
        };
        const Case cases[] {
            { "", true, "empty" },
            { "plain ASCII <LUMO/>", true, "ASCII" },
            { "r\xc3\xa9glages \xe2\x80\xa6 \xf0\x9f\x8e\x99", true, "two, three and four bytes" },
            { std::string ("a\0b", 3), true, "a zero byte is ASCII" },
            { "\xc3", false, "cut short at the end" },
            { "\xf0\x9f\x8e", false, "four-byte form cut short" },
            { "\x80", false, "a lone continuation byte" },
            { "\xc0\xaf", false, "overlong two bytes" },
            { "\xe0\x80\xaf", false, "overlong three bytes" },
            { "\xed\xa0\x80", false, "a surrogate" },
            { "\xf4\x90\x80\x80", false, "above U+10FFFF" },
            { "\xf8\x88\x80\x80\x80", false, "five-byte form" },
            { "\xc3(", false, "a lead byte followed by ASCII" },
        };

        for (const auto& c : cases)
            EXPECT_EQ (isValidUtf8 (c.bytes.data(), c.bytes.size()), c.valid) << c.what;
    }
}

#include "common/XmlTextCheck.h"

namespace
{
    TEST (XmlTextCheck, LetsThroughOnlyTheXmlThatJuceWrites)
    {
        struct Case
        {
            std::string text;
            bool plain;
            const char* what;
        };
        const Case cases[] {
            { "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<LUMO talkback=\"0\"><PARAM id=\"mic\" value=\"-3.5\"/></LUMO>\n", true, "a saved state" },
            { "<PROPERTIES><VALUE name=\"theme\" val=\"r\xc3\xa9\"/></PROPERTIES>", true, "no declaration, UTF-8 value" },
            { "<?\?><O t=\"\"><?\?>V", false, "processing instructions in content (JUCE's reader loops for ever)" },
            { "<LUMO><!-- note --></LUMO>", true, "a comment, as a person editing the file leaves" },
            { "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<PROPERTIES/>", true, "a byte-order mark, as some editors save" },
            { "\xEF\xBB\xBF<PROPERTIES/>", true, "a byte-order mark without a declaration" },
            { "<!-- a note --><PROPERTIES><!-- x --></PROPERTIES>", true, "comments before and inside the element" },
            { "<PROPERTIES><!-- <?\?> --></PROPERTIES>", false, "a processing instruction, even inside a comment" },
            { "<a b=\"<!--\"/><?\?><c d=\"-->\"/>", false, "\"<!--\" in an attribute hides nothing" },
            { "<PROPERTIES><!-- never closed </PROPERTIES>", false, "a comment never closed" },
            { "<PROPERTIES><!--></PROPERTIES>", false, "\"<!-->\" does not close itself" },
            { "<!-- c --><?xml version=\"1.0\"?><PROPERTIES/>", false, "a declaration after a comment" },
            { "<O><!-- c --><?\?></O>", false, "a processing instruction after a comment" },
            { "\xEF\xBB<PROPERTIES/>", false, "half a byte-order mark" },
            { "<LUMO><![CDATA[x]]></LUMO>", false, "CDATA" },
            { "<!DOCTYPE x><LUMO/>", false, "a DOCTYPE" },
            { "<?xml version=\"1.0\"", false, "a declaration never closed" },
            { "<LUMO a=\"\xc3\"/>", false, "malformed UTF-8" },
            { "<LUMO><a><b><c/></b></a></LUMO>", true, "four levels" },
            { "<LUMO><a><b><c></c></b></a></LUMO>", true, "four levels, the last closed by a tag" },
            { "<LUMO><a><b><c><d/></c></b></a></LUMO>", false, "five levels" },
            { "<LUMO><a/><a/><a/><a/><a/><a/></LUMO>", true, "many elements on one level" },
            { "<LUMO><a></a><a></a><a></a><a></a><a></a></LUMO>", true, "levels closed add nothing" },
            { "<LUMO><a><a><a><a><a><a>", false, "levels never closed" },
            { "<LUMO a=\"1\"/>x", false, "text after the element" },
            { "<LUMO/><LUMO/>", false, "two elements" },
            { "<LUMO a=\"&lt;&amp;&#60;&#x3C;&quot;&apos;&gt;\" b='\"'/>", true, "entities, single quotes" },
            { "<LUMO a=\"&unknown;\"/>", false, "an unknown entity" },
            { "<LUMO a=\"<b>\"/>", false, "'<' in an attribute" },
            { "<LUMO a=\"/>\"><b><c><d><e/></d></c></b></LUMO>", false, "\"/>\" in an attribute closes nothing" },
            { "<LUMO a \"x\"><b/></LUMO>", false, "an attribute without '='" },
            { "<LUMO a=\"1\"", false, "a start tag never closed" },
            { std::string ("<LUMO a=\"1\0\"/>", 15), false, "a zero byte" },
            { "", false, "nothing" },
        };

        for (const auto& c : cases)
            EXPECT_EQ (isPlainXmlText (c.text.data(), c.text.size()), c.plain) << c.what;
    }
}
