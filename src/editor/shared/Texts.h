#pragma once

#include "../../server/ServerProblem.h"

#include <juce_core/juce_core.h>

namespace lumo::editor::shared
{
    /** One text of the window, French beside English, both UTF-8 as written here (the build
        reads sources as UTF-8). French keeps its own punctuation: a space before ":" and "?",
        ’ (U+2019) as apostrophe, … (U+2026). A text that reads the same in both languages is
        written twice all the same, so that every text has the same shape. */
    struct Text
    {
        const char* french;
        const char* english;

        /** In the user's language. */
        juce::String get() const;

        /** In the language asked for. */
        juce::String in (bool inFrench) const;
    };

    /** Every text the window shows, grouped by where it is shown. */
    namespace texts
    {
        // The header and the main card.
        inline constexpr Text settingsTooltip { "Réglages", "Settings" };
        inline constexpr Text aboutTooltip { "À propos de LUMO", "About LUMO" };
        inline constexpr Text inputs { "Entrées", "Inputs" };
        inline constexpr Text programmeKnob { "Programme", "Program" };
        inline constexpr Text micKnob { "Micro", "Mic" };
        inline constexpr Text dimKnob { "Atténuation\npendant TB", "Dim while\ntalking" };
        inline constexpr Text talkbackHeading { "Talkback", "Talkback" };
        inline constexpr Text talkbackButton { "TALKBACK", "TALKBACK" };
        inline constexpr Text masterHeading { "Master", "Master" };
        inline constexpr Text masterSubheading { "sortie vers OBS", "output to OBS" };
        inline constexpr Text meterChannels { "L  R", "L  R" };
        inline constexpr Text muteButton { "MUTE", "MUTE" };
        inline constexpr Text footer { "LUMO par Quillon", "LUMO by Quillon" };
        inline constexpr Text loudnessUnit { "LUFS", "LUFS" };
        inline constexpr Text shortTermCaption { "court terme", "short-term" };
        inline constexpr Text integratedCaption { "intégré", "integrated" };
        inline constexpr Text truePeakCaption { "crête vraie", "true peak" };
        inline constexpr Text truePeakUnit { "dBTP", "dBTP" };

        // The OBS panel.
        inline constexpr Text outputToObs { "Sortie vers OBS", "Output to OBS" };
        inline constexpr Text copyAddress { "Copier l’adresse", "Copy address" };
        inline constexpr Text addressCopied { "Adresse copiée", "Copied" };
        inline constexpr Text howToAdd { "Comment l’ajouter dans OBS ?", "How to add it in OBS?" };
        inline constexpr Text outputUnavailable { "Sortie indisponible", "Output unavailable" };
        inline constexpr Text obsReceiving { "OBS reçoit le son", "OBS is receiving audio" };
        inline constexpr Text streamFormat { " kHz stéréo, sans compression", " kHz stereo, uncompressed" };
        inline constexpr Text waitingForObs { "En attente d’OBS", "Waiting for OBS" };
        inline constexpr Text obsPlaysNothing { "OBS ne joue rien", "OBS plays nothing" };
        inline constexpr Text playsNothingDetail { "La page reçoit le son sans le jouer : source masquée ou arrêtée, ou audio bloqué.",
            "The page receives the sound but does not play it: a source hidden or shut down, or blocked audio." };
        inline constexpr Text obsPageFrozen { "La page OBS ne répond plus", "The OBS page no longer answers" };
        inline constexpr Text frozenDetail { "Son flux reste ouvert, sans nouvelles d’elle : actualisez sa source dans OBS.",
            "Its stream is open but it stopped reporting: refresh the source in OBS." };
        inline constexpr Text anotherPageAsks { "Une autre source à l’antenne demande ce mix : une seule suffit.",
            "Another source on air is asking for this mix: one source on air is enough." };
        inline constexpr Text obsPlaysOffAir { "OBS le joue hors antenne", "OBS plays it off air" };
        inline constexpr Text playsOffAirDetail { "La source qui le joue est dans une scène qui n’est pas à l’antenne : mettez-la dans la scène à l’antenne.",
            "The source that plays it is in a scene that is not on air: put it in the scene on air." };
        inline constexpr Text browserPlays { "Un navigateur le joue, pas OBS", "A browser plays it, not OBS" };
        inline constexpr Text browserPlaysDetail { "L’adresse est ouverte dans un onglet du navigateur : OBS aura le mix dès que sa source le demandera.",
            "The address is open in a browser tab: OBS gets the mix as soon as its source asks for it." };
        inline constexpr Text obsPlaysOffAirShort { "OBS hors antenne", "OBS off air" };
        inline constexpr Text browserPlaysShort { "Navigateur, pas OBS", "Browser, not OBS" };
        inline constexpr Text obsPageFrozenShort { "Page OBS figée", "OBS page frozen" };
        // After OBS played: the alarm until a page plays again, then the comeback for a minute.
        inline constexpr Text stoppedClosedDetail { "La page d’OBS s’est fermée : vérifiez la source Navigateur, ou actualisez-la.",
            "The page in OBS closed: check the Browser source, or refresh it." };
        inline constexpr Text stoppedOffAirDetail { "Sa source a quitté la scène à l’antenne : remettez-la dans la scène à l’antenne.",
            "Its source left the scene on air: put it back in the scene on air." };
        inline constexpr Text onAirMuted { "À l’antenne : muet", "On air: muted" };
        inline constexpr Text onAirMutedDetail { "MUTE est activé : OBS diffuse du silence.", "MUTE is on: OBS airs silence." };
        // A page whose browser keeps its audio from starting.
        inline constexpr Text soundBlocked { "Le navigateur retient le son", "The browser holds the sound back" };
        inline constexpr Text soundBlockedShort { "Son retenu", "Sound held back" };
        inline constexpr Text blockedInTabDetail { "La page attend un clic pour jouer : cliquez dans son onglet.",
            "The page waits for a click before it plays: click in its tab." };
        inline constexpr Text blockedInObsDetail { "OBS ne laisse pas la page jouer : vérifiez l’audio de la source, puis actualisez-la.",
            "OBS does not let the page play: check the source's audio, then refresh it." };
        inline constexpr Text addBrowserSource { "Ajoutez une source Navigateur avec cette adresse dans OBS.", "Add a Browser source with this address in OBS." };
        inline constexpr Text howToSteps[] {
            { "Dans OBS : Sources, +, Navigateur.", "In OBS: Sources, +, Browser." },
            { "Collez l’adresse dans le champ URL.", "Paste the address into the URL field." },
            { "Cochez « Contrôler l’audio via OBS », puis validez.", "Tick \"Control audio via OBS\", then click OK." },
        };

        // The loudness page.
        inline constexpr Text loudnessPageTitle { "Loudness depuis la réinitialisation", "Loudness since the reset" };
        inline constexpr Text momentaryCaption { "momentané", "momentary" };
        inline constexpr Text rangeCaption { "plage (LRA)", "range (LRA)" };
        inline constexpr Text truePeakMaxCaption { "crête vraie max.", "max. true peak" };
        inline constexpr Text resetLoudness { "Réinitialiser", "Reset" };
        inline constexpr Text graphTitle { "Court terme, 10 dernières minutes", "Short-term, last 10 minutes" };
        inline constexpr Text noTarget { "Pas de cible", "No target" };
        inline constexpr Text tenMinutesAgo { "−10 min", "−10 min" };
        inline constexpr Text fiveMinutesAgo { "−5 min", "−5 min" };
        inline constexpr Text now { "maintenant", "now" };
        inline constexpr Text back { "‹ Retour", "‹ Back" };

        // The port picker.
        inline constexpr Text portPickerTitle { "Port de la sortie vers OBS", "Port of the output to OBS" };
        inline constexpr Text automaticPort { "Automatique", "Automatic" };
        inline constexpr Text automaticPortDetail { "47100, ou le suivant libre", "47100, or the next free one" };

        // The settings view.
        inline constexpr Text appearance { "Apparence", "Appearance" };
        inline constexpr Text interfaceSize { "Taille de l’interface", "Interface size" };
        inline constexpr Text drawingAutomatic { "Rendu : auto", "Drawing: auto" };
        inline constexpr Text drawingSoftware { "Rendu : logiciel", "Drawing: software" };
        // clang-format off
        inline constexpr Text themeNames[] {
            { "Nuit", "Night" },
            { "Graphite", "Graphite" },
            { "Clair", "Light" },
        };
        // clang-format on
        inline constexpr Text activeTheme { "actif", "active" };
        inline constexpr Text forThisInstance { "propre à cette instance", "for this instance" };
        inline constexpr Text port { "Port", "Port" };
        inline constexpr Text loudnessTarget { "Cible de loudness", "Loudness target" };
        inline constexpr Text noLoudnessTarget { "Aucune", "None" };
        inline constexpr Text midiControls { "Commandes MIDI", "MIDI controls" };
        inline constexpr Text midiRows[] {
            { "Programme", "Program" },
            { "Micro (talkback)", "Mic (talkback)" },
            { "Atténuation pendant TB", "Dim while talking" },
            { "Talkback", "Talkback" },
            { "Master", "Master" },
            { "MUTE", "MUTE" },
            { "Réinit. loudness", "Reset loudness" },
            { "Voyant OBS", "OBS light" },
        };
        inline constexpr Text obsLightDetail { "allumé : à l’antenne, sans coupure", "lit: on air, no cut for 1 min" };
        inline constexpr Text openMidi { "Ouvrir", "Open" };
        inline constexpr Text backToSettings { "‹ Réglages", "‹ Settings" };
        inline constexpr Text learn { "Apprendre", "Learn" };
        inline constexpr Text moveAControl { "Bougez une commande…", "Move a control…" };
        inline constexpr Text clear { "Effacer", "Clear" };
        inline constexpr Text midiFeedback { "Retour MIDI vers le contrôleur", "MIDI feedback to the controller" };
        inline constexpr Text on { "Activé", "On" };
        inline constexpr Text off { "Désactivé", "Off" };

        // A value changed in the window that could not be saved yet, while it is tried again.
        inline constexpr Text settingsNotSavedLockHeld { "Réglages pas encore enregistrés : un autre programme bloque le fichier. Nouvel essai en cours.", "Settings not saved yet: another program is holding the file. Trying again." };
        inline constexpr Text settingsNotSavedNotWritable { "Réglages non enregistrés : dossier en lecture seule ou accès refusé. Nouvel essai en cours.", "Settings not saved: the folder is read-only or access is denied. Trying again." };
        inline constexpr Text settingsNotSavedDiskFull { "Réglages non enregistrés : le disque est plein. Nouvel essai en cours.", "Settings not saved: the disk is full. Trying again." };
        inline constexpr Text settingsNotSavedUnreadable { "Réglages non enregistrés : le fichier des réglages est illisible. Nouvel essai en cours.", "Settings not saved: the settings file cannot be read. Trying again." };
        // The same, in the footer beside the on-air strip while the settings page is open.
        inline constexpr Text notSavedLockHeld { "Non enregistré : fichier bloqué", "Not saved: file locked" };
        inline constexpr Text notSavedNotWritable { "Non enregistré : accès refusé", "Not saved: access denied" };
        inline constexpr Text notSavedDiskFull { "Non enregistré : disque plein", "Not saved: disk full" };
        inline constexpr Text notSavedUnreadable { "Non enregistré : fichier illisible", "Not saved: file unreadable" };

        // The about card.
        inline constexpr Text aboutLine { "Envoyez le son de votre DAW à OBS, avec talkback, sans pilote ni câble virtuel. Un outil Quillon.", "Send your DAW audio to OBS, with talkback, without drivers or virtual cables. A Quillon tool." };
        inline constexpr Text version { "Version ", "Version " };
        inline constexpr Text licences { "Licences", "Licences" };
        inline constexpr Text licenceNotices[] {
            { "Polices Archivo et Jost, sous SIL Open Font License 1.1.", "Archivo and Jost fonts, under the SIL Open Font License 1.1." },
            { "JUCE 8, utilisé sous licence GNU AGPLv3.", "JUCE 8, used under the GNU AGPLv3." },
            { "SDK VST3 de Steinberg, utilisé sous licence GNU GPLv3.", "Steinberg VST3 SDK, used under the GNU GPLv3." },
        };
        inline constexpr Text close { "Fermer", "Close" };

        /** The OBS panel's title while OBS plays: "OBS plays · delay ≈ 68 ms", with the delay the
            page reports; the strip's shorter "OBS plays · 68 ms". */
        juce::String obsPlays (int delayMs, bool inFrench);
        juce::String obsPlaysShort (int delayMs, bool inFrench);

        /** The alarm: "OBS stopped playing at 21:42"; the strip's "OBS stopped at 21:42". */
        juce::String obsStoppedAt (const juce::String& at, bool inFrench);
        juce::String obsStoppedShort (const juce::String& at, bool inFrench);

        /** The comeback: "OBS plays again since 21:43 · stopped 40 s"; the strip's "OBS plays
            again since 21:43"; the detail line's "Stopped at 21:42". */
        juce::String playsAgain (const juce::String& since, const juce::String& stoppedFor, bool inFrench);
        juce::String playsAgainShort (const juce::String& since, bool inFrench);
        juce::String stoppedAt (const juce::String& at, bool inFrench);

        /** The cuts of the last ten minutes and the time of the last: "2 cuts in the last 10
            minutes, last at 21:42". */
        juce::String cuts (int count, juce::Time last, bool inFrench);

        /** A loudness or true-peak figure as the readout shows it, to a tenth: "-14.2" ("-14,2" in
            French), "—" where nothing was measured (or at -100 and below). */
        juce::String loudness (float value, bool inFrench);

        /** The target under the short-term loudness: "cible -14" / "target -14"; "no target". */
        juce::String readoutTarget (int lufs, bool inFrench);

        /** The loudness page: "Reset 12 min ago" / "Réinitialisé il y a 12 min"; "Target −23 LUFS". */
        juce::String resetAgo (const juce::String& duration, bool inFrench);
        juce::String targetLufs (int lufs, bool inFrench);

        /** A loudness target as its choice in the settings shows it: "-14", or "None" for 0. */
        juce::String loudnessTargetChoice (int lufs, bool inFrench);

        /** The interface size as a choice shows it: "85 %" in French, "85%" in English. */
        juce::String percent (int value);

        /** The stream's rate on the OBS panel's detail line: 44.1, 48, 88.2, 96 (44,1 in French). */
        juce::String rate (double sampleRate, bool inFrench);

        /** The MIDI card's summary on the settings page: "2 of 8 learned" / "2 sur 8 apprises". */
        juce::String midiLearned (int learned, int of, bool inFrench);

        /** What the settings view shows for a MIDI mapping: "CC 7, channel 1", "Note 60, canal 10",
            "not assigned", in the user's language. */
        juce::String describeMidiMapping (int mapping);

        /** The same text in an explicitly chosen language. */
        juce::String describeMidiMapping (int mapping, bool inFrench);

        /** Why the output is unavailable, whole, with its remedy: the OBS panel's detail line (two
            lines of it at most). Empty when there is no problem. */
        juce::String serverProblem (const server::ServerProblem& problem, bool inFrench);

        /** The settings view's port row after a failed start: one line of 226 pixels, a few
            words for each problem. Empty when there is no problem. */
        juce::String serverProblemShort (const server::ServerProblem& problem, bool inFrench);
    }

} // namespace lumo::editor::shared
