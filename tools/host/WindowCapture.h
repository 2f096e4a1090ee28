#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** What a window shows on the display, child windows included (a plug-in's editor is a window
    of its own, embedded in the host's), as an image; clicks and keys made as a person's are. On
    Linux through the X server, on Windows through the screen and the system's input queue;
    an invalid image when the window is not on screen. */
class WindowCapture
{
public:
    static juce::Image capture (juce::Component& topLevel);

    /** A bare X server (Xvfb, no window manager) lacks the window-manager atoms that JUCE sets
        on its windows, and JUCE then sends the server atom 0, a fatal error. Makes them exist;
        call once before the first window opens. */
    static void prepareBareDisplay();

    /** A left click at a point of the window, made by the X server's test extension: the
        pointer moves there, presses and releases, as a person's mouse would. */
    static void click (juce::Component& topLevel, juce::Point<int> position);

    /** The same press without its release: the button stays down, as under a person holding it. */
    static void press (juce::Component& topLevel, juce::Point<int> position);

    /** A key pressed and released through the same extension, by its X key name ("Escape"); it
        goes where the X server sends keys, the window under the pointer on a bare server. */
    static bool pressKey (const juce::String& keyName);
};
