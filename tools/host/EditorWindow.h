#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The plug-in's editor, created through the VST3 interface and shown in a top-level window of
    its own at the top left of the screen, as a DAW shows it. It can also be clicked (synthetic
    input through the X server or Windows' input queue, as a person would) and captured as the
    screen shows it. */
class EditorWindow
{
public:
    /** Call before the plug-in loads (and before any window opens): --lang fr|en sets its
        language; --theme 0|1|2, --collapsed and --setting KEY=VALUE (for example a MIDI mapping,
        midi.master=65799) give it a settings folder of its own holding them, so that the user's
        settings are neither read nor changed. Returns an error text, empty on success. */
    static juce::String prepareFor (const juce::StringArray& arguments);

    /** Opens the editor; a hostScale other than 1 is given to it as a host's display scale
        (the VST3 content scale factor). */
    explicit EditorWindow (juce::AudioPluginInstance& plugin, float hostScale = 1.0f);
    ~EditorWindow();

    bool isOpen() const noexcept { return editor != nullptr; }
    juce::String describe() const;

    /** Runs the message loop for a while, keeping the window at the editor's size. */
    void pump (int milliseconds);

    /** Runs --howto, each --click X,Y, --hold X,Y (a press never released) and --key NAME (an X
        key name: Escape) in order, and saves each --screenshot FILE: the last after every step,
        the others where they stand among them. Returns an error text, empty on success. */
    juce::String runScript (const juce::StringArray& arguments);

private:
    void click (juce::Point<int> position);
    void pressKey (const juce::String& keyName);

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Component window;
};
