#include "support/EditorFixture.h"

#include <gtest/gtest.h>

namespace
{
    juce::String missingCharacters (const juce::Typeface::Ptr& face, const juce::String& characters)
    {
        juce::String missing;
        for (auto c : characters)
        {
            const auto glyph = face->getNominalGlyphForCodepoint (c);
            if (! glyph.has_value() || *glyph == 0)
                missing << c;
        }
        return missing;
    }

    juce::String printableAscii()
    {
        juce::String all;
        for (juce::juce_wchar c = 0x20; c < 0x7f; ++c)
            all << juce::String::charToString (c);
        return all;
    }

    TEST (Fonts, EveryFaceHasEveryCharacterItDraws)
    {
        // French texts (accents, apostrophe, ellipsis, guillemets), and the scale's minus and infinity.
        const auto text = printableAscii()
                        + juce::String::fromUTF8 ("\xc3\xa0\xc3\xa2\xc3\xa6\xc3\xa7\xc3\xa9\xc3\xa8\xc3\xaa\xc3\xab\xc3\xae\xc3\xaf"
                                                  "\xc3\xb4\xc5\x93\xc3\xb9\xc3\xbb\xc3\xbc\xc3\xbf\xc3\x80\xc3\x82\xc3\x87\xc3\x89"
                                                  "\xc3\x88\xc3\x8a\xc3\x8e\xc3\x94\xc5\x92\xc3\x99\xc3\x9b"
                                                  "\xe2\x80\x99\xe2\x80\xa6\xc2\xab\xc2\xbb\xc2\xa0\xe2\x88\x92\xe2\x88\x9e\xc2\xb7");
        EditorFixture fixture;
        auto& lookAndFeel = fixture.lookAndFeel;

        struct Face
        {
            const char* name;
            juce::Typeface::Ptr face;
            juce::String characters;
        };
        const Face faces[] { { "Archivo-Label", lookAndFeel.archivoLabel, text },
                             { "Archivo-Body", lookAndFeel.archivoBody, text },
                             { "Archivo-Strong", lookAndFeel.archivoStrong, text },
                             { "Jost-Regular", lookAndFeel.jostRegular, printableAscii() },
                             { "Jost-SemiBold", lookAndFeel.jostSemiBold, printableAscii() } };

        for (const auto& f : faces)
        {
            ASSERT_NE (f.face, nullptr) << f.name;
            EXPECT_EQ (missingCharacters (f.face, f.characters), "") << f.name;
        }
    }

    TEST (Fonts, TheLabelFaceIsSemiCondensedArchivo)
    {
        EditorFixture fixture;
        auto& lookAndFeel = fixture.lookAndFeel;
        const auto width = [] (const juce::Font& font) { return juce::GlyphArrangement::getStringWidth (font, "Programme Talkback"); };

        EXPECT_EQ (lookAndFeel.archivoLabel->getName(), "Archivo Label");
        EXPECT_EQ (lookAndFeel.archivoBody->getName(), "Archivo");
        EXPECT_EQ (lookAndFeel.jostSemiBold->getName(), "Jost");
        EXPECT_LT (width (lookAndFeel.labelFont (20.0f)), 0.95f * width (lookAndFeel.bodyFont (20.0f)));
        EXPECT_GT (width (lookAndFeel.labelFont (20.0f)), 0.8f * width (lookAndFeel.bodyFont (20.0f)));
    }

} // namespace
