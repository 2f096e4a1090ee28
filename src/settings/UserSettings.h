#pragma once

#include "SharedSettingsFile.h"

namespace lumo::settings
{
    /** The user's settings shared by every instance, one typed reader and writer per key: what a
        value means, its default and how it is written live here, so that no caller reads a key
        its own way. Each writer changes the value at once and has the settings writer's thread
        save it (see SettingsWriter): a click never waits for the file's lock. Message thread
        only. */
    class UserSettings
    {
    public:
        /** Opens the user's settings file, reading it if it exists (setting it aside if it is
            damaged). Nothing is saved behind the caller's back: only the writers save. */
        UserSettings();

        /** Quillon/LUMO.settings in the per-user settings folder. */
        static juce::File fileOnDisk();

        /** 0 Night, 1 Graphite, 2 Light; Graphite by default, anything else clamped to the three. */
        int getTheme() const;
        void setTheme (int theme);

        /** Only "1" means the OBS panel is collapsed; anything else, or nothing, expanded. */
        bool isObsCollapsed() const;
        void setObsCollapsed (bool collapsed);

        /** On unless switched off. */
        bool isMidiFeedbackOn() const;
        void setMidiFeedbackOn (bool on);

        /** The stored code of a function's MIDI mapping, by the function's parameter ID; -1 when
            there is none. Not checked here: the MIDI remote knows what a real source is. */
        int getMidiMapping (const juce::String& parameterId) const;
        void setMidiMapping (const juce::String& parameterId, int mapping);

        /** The editor's zoom in percent, 100, 85 or 70; anything else, or nothing, 100. */
        int getInterfaceSize() const;
        void setInterfaceSize (int percent);

        /** Whether the window is drawn by the framework's software renderer whatever the
            system offers ("software"), rather than by the best way that works (anything else, or
            nothing). */
        bool isSoftwareDrawingForced() const;
        void setSoftwareDrawingForced (bool forced);

        /** Why a value changed here is not on disk yet, while it is tried again (any instance's
            failed save counts: they share the file); none once saves are made. */
        SaveProblem getSaveProblem() const;

        /** The file itself, for what has no key of its own here (tools and tests). */
        SharedSettingsFile& getFile() noexcept { return file; }
        const SharedSettingsFile& getFile() const noexcept { return file; }

    private:
        SharedSettingsFile file;

        JUCE_DECLARE_NON_COPYABLE (UserSettings)
    };

} // namespace lumo::settings
