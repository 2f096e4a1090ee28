#include "SettingsDocument.h"
#include "../common/Platform.h"
#include "../common/XmlTextCheck.h"

#include <cstring>

namespace lumo::settings
{
    namespace
    {
        // LUMO writes a few hundred bytes; a file far larger is not one of its own, and is set
        // aside unread.
        constexpr std::size_t largestSettingsFile = 64 * 1024;

        constexpr const char* rootTag = "PROPERTIES";
        constexpr const char* valueTag = "VALUE";
        constexpr const char* nameAttribute = "name";
        constexpr const char* valueAttribute = "val";

        bool isPlainValue (const juce::XmlElement& element)
        {
            return element.hasTagName (valueTag) && element.getStringAttribute (nameAttribute).isNotEmpty()
                && element.hasAttribute (valueAttribute) && element.getFirstChildElement() == nullptr;
        }

        /** Text between elements counts as a child too, and so is refused with them. */
        bool hasSettingsShape (const juce::XmlElement& document)
        {
            if (! document.hasTagName (rootTag))
                return false;

            for (auto* child : document.getChildIterator())
                if (! isPlainValue (*child))
                    return false;

            return true;
        }

        /** The file's text without its byte-order mark. The framework's own decoder reads one
            byte past a buffer that holds nothing after the mark. */
        juce::String decodeUtf8 (const char* text, std::size_t size)
        {
            const auto skip = size >= 3 && std::memcmp (text, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
            return juce::String::fromUTF8 (text + skip, (int) (size - skip));
        }

        std::unique_ptr<juce::XmlElement> parseSettings (const juce::MemoryBlock& bytes)
        {
            const auto* text = static_cast<const char*> (bytes.getData());

            if (! common::isPlainXmlText (text, bytes.getSize()))
                return nullptr;

            auto document = juce::parseXML (decodeUtf8 (text, bytes.getSize()));
            return document != nullptr && hasSettingsShape (*document) ? std::move (document) : nullptr;
        }

        juce::String temporaryNameFor (const juce::File& file)
        {
            return file.getFileName() + "." + juce::Uuid().toString() + ".tmp";
        }

        bool writeTemporary (const juce::XmlElement& document, const juce::File& temporary)
        {
            juce::FileOutputStream out (temporary);
            if (! out.openedOk())
                return false;

            out.setPosition (0); // an output stream would add to a file already there
            out.truncate();
            document.writeTo (out);
            out.flush(); // to the disk before the rename makes it the settings
            return ! out.getStatus().failed();
        }

        void removeLeftTemporaries (const juce::File& file)
        {
            for (const auto& left : file.getParentDirectory().findChildFiles (juce::File::findFiles, false, file.getFileName() + ".*.tmp"))
                left.deleteFile();
        }
    }

    SettingsDocument::SettingsDocument (Contents c, std::unique_ptr<juce::XmlElement> p)
        : contents (c),
          properties (p != nullptr ? std::move (p) : std::make_unique<juce::XmlElement> (rootTag))
    {
    }

    SettingsDocument SettingsDocument::read (const juce::File& file)
    {
        juce::MemoryBlock bytes;

        switch (common::platform::readSmallFile (file, largestSettingsFile, bytes))
        {
            case common::platform::SmallFileRead::missing:
                return { Contents::none, nullptr };
            case common::platform::SmallFileRead::unreadable:
                return { Contents::unreadable, nullptr };
            case common::platform::SmallFileRead::tooLarge:
                return { Contents::damaged, nullptr };
            case common::platform::SmallFileRead::read:
                break;
        }

        auto document = parseSettings (bytes);
        const auto contents = document != nullptr ? Contents::settings : Contents::damaged;
        return { contents, std::move (document) };
    }

    juce::StringPairArray SettingsDocument::getValues() const
    {
        juce::StringPairArray values (false);

        for (auto* value : properties->getChildIterator())
            values.set (value->getStringAttribute (nameAttribute), value->getStringAttribute (valueAttribute));

        return values;
    }

    void SettingsDocument::update (const juce::String& key, const juce::StringPairArray& values)
    {
        juce::XmlElement* last = nullptr;

        for (auto* element = properties->getFirstChildElement(); element != nullptr;)
        {
            auto* next = element->getNextElement();

            if (element->getStringAttribute (nameAttribute) == key)
            {
                if (last != nullptr)
                    properties->removeChildElement (last, true);
                last = element;
            }

            element = next;
        }

        if (! values.containsKey (key))
        {
            if (last != nullptr)
                properties->removeChildElement (last, true);
            return;
        }

        if (last == nullptr)
        {
            last = properties->createNewChildElement (valueTag);
            last->setAttribute (nameAttribute, key);
        }

        last->setAttribute (valueAttribute, values[key]);
    }

    bool SettingsDocument::writeOver (const juce::File& file) const
    {
        removeLeftTemporaries (file);
        const auto temporary = file.getSiblingFile (temporaryNameFor (file));

        if (! writeTemporary (*properties, temporary))
        {
            temporary.deleteFile();
            return false;
        }

        if (common::platform::replaceFile (temporary, file))
            return true;

        temporary.deleteFile();
        return false;
    }

} // namespace lumo::settings
