#include "SharedSettingsFile.h"
#include "GlobalSettings.h"
#include "../common/InterProcessFileLock.h"

#include <mutex>

namespace lumo::processor
{
    namespace
    {
        constexpr int lockTimeoutMs = 2000;

        // File locks exclude other processes only; instances of this process queue here first.
        std::mutex& processWideSaveLock()
        {
            static std::mutex lock;
            return lock;
        }

        juce::File lockFileFor (const juce::File& settingsFile)
        {
            return settingsFile.getSiblingFile (settingsFile.getFileName() + ".lock");
        }

        juce::StringArray keysThatDiffer (const juce::StringPairArray& now, const juce::StringPairArray& before)
        {
            juce::StringArray keys;

            for (const auto& key : now.getAllKeys())
                if (! before.containsKey (key) || before[key] != now[key])
                    keys.add (key);

            for (const auto& key : before.getAllKeys())
                if (! now.containsKey (key))
                    keys.add (key);

            return keys;
        }

        /** The file as PropertiesFile writes it: <PROPERTIES> with one <VALUE name val/> a key. */
        std::unique_ptr<juce::XmlElement> readDocument (const juce::File& file)
        {
            auto document = ! isDamagedSettingsFile (file) ? juce::parseXMLIfTagMatches (file, "PROPERTIES") : nullptr;
            return document != nullptr ? std::move (document) : std::make_unique<juce::XmlElement> ("PROPERTIES");
        }

        void setOrRemove (juce::XmlElement& document, const juce::String& key, const juce::StringPairArray& values)
        {
            auto* element = document.getChildByAttribute ("name", key);

            if (! values.containsKey (key))
            {
                if (element != nullptr)
                    document.removeChildElement (element, true);
                return;
            }

            if (element == nullptr)
            {
                element = document.createNewChildElement ("VALUE");
                element->setAttribute ("name", key);
            }

            element->deleteAllChildElements();
            element->setAttribute ("val", values[key]);
        }
    }

    SharedSettingsFile::SharedSettingsFile (const juce::File& settingsFile, const Options& fileOptions)
        : juce::PropertiesFile (settingsFile, fileOptions),
          lastSaved (getAllProperties())
    {
    }

    SharedSettingsFile::~SharedSettingsFile()
    {
        saveChangedKeys();
        setNeedsToBeSaved (false); // the base class would write every value it holds
    }

    bool withSettingsFileLocked (const juce::File& settingsFile, const std::function<bool()>& action)
    {
        const std::lock_guard<std::mutex> inProcess (processWideSaveLock());

        if (! settingsFile.getParentDirectory().createDirectory().wasOk())
            return false;

        const common::InterProcessFileLock betweenProcesses (lockFileFor (settingsFile), lockTimeoutMs);
        return betweenProcesses.isHeld() && action();
    }

    bool SharedSettingsFile::saveChangedKeys()
    {
        return saveKeys (keysThatDiffer (getAllProperties(), lastSaved));
    }

    bool SharedSettingsFile::writeValue (const juce::String& key, const juce::String& value)
    {
        setValue (key, value);
        auto keys = keysThatDiffer (getAllProperties(), lastSaved);
        keys.addIfNotAlreadyThere (key);
        return saveKeys (keys);
    }

    bool SharedSettingsFile::saveKeys (const juce::StringArray& keys)
    {
        const auto values = getAllProperties();

        if (! keys.isEmpty() && ! mergeIntoFile (keys))
            return false;

        lastSaved = values;
        setNeedsToBeSaved (false);
        return true;
    }

    bool SharedSettingsFile::mergeIntoFile (const juce::StringArray& changedKeys)
    {
        const auto target = getFile();

        return withSettingsFileLocked (target, [&]
            {
        auto document = readDocument (target);
        const auto values = getAllProperties();
        for (const auto& key : changedKeys)
            setOrRemove (*document, key, values);

        juce::TemporaryFile replacement (target, juce::TemporaryFile::useHiddenFile);
        return document->writeTo (replacement.getFile()) && replacement.overwriteTargetFileWithTemporary(); });
    }

} // namespace lumo::processor
