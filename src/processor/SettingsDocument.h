#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace lumo::processor
{
    /** The settings file's text as LUMO writes it: <PROPERTIES> holding one <VALUE name="…" val="…"/>
        per key and nothing else. A file of any other shape is never read for values: the
        framework's own reader turns what a VALUE holds into text (and crashes on some of it), and
        takes a file that starts with its binary magic for its binary format, so a hand edit, a
        damaged disk or another program's file would give wrong values or bring the host down. */
    class SettingsDocument
    {
    public:
        enum class Contents
        {
            none, ///< no file: the document is empty
            settings, ///< the file's values
            unreadable, ///< a file that could not be read: nothing may replace it
            damaged ///< a file that is not settings as LUMO writes them; the document is empty
        };

        /** Reads and checks the file. It never waits on something that is not a regular file. */
        static SettingsDocument read (const juce::File& file);

        Contents getContents() const noexcept { return contents; }

        /** Key → value, keys case-sensitive. Of two VALUEs with one name the last counts, as it
            did for the framework's reader. */
        juce::StringPairArray getValues() const;

        /** Sets key to its value in values, or removes it when values lacks it; other keys stay as
            they are. A key found more than once is left once, where its last copy was: what is
            written is then what the next reader takes. */
        void update (const juce::String& key, const juce::StringPairArray& values);

        /** Writes the document over file through a temporary file beside it and one atomic
            replace, first removing the temporaries of a save that a crash cut short. Only under
            the settings lock: any temporary found then is a dead one. */
        bool writeOver (const juce::File& file) const;

    private:
        SettingsDocument (Contents, std::unique_ptr<juce::XmlElement> properties);

        Contents contents;
        std::unique_ptr<juce::XmlElement> properties; // always a PROPERTIES element
    };

} // namespace lumo::processor
