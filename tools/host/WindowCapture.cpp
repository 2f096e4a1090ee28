#include "WindowCapture.h"

#if JUCE_LINUX
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#endif

void WindowCapture::prepareBareDisplay()
{
#if JUCE_LINUX
    // Kept open: an X server forgets its atoms when its last client leaves.
    static auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;

    const char* names[] { "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG",
                          "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE",
                          "_NET_WM_PING", "_NET_WM_PID", "_NET_WM_ICON", "_NET_WM_NAME", "_NET_WM_ALLOWED_ACTIONS",
                          "_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_FULLSCREEN",
                          "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
                          "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_NET_ACTIVE_WINDOW", "_MOTIF_WM_HINTS",
                          "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                          "_XEMBED", "_XEMBED_INFO", "UTF8_STRING" };
    for (auto* name : names)
        XInternAtom (display, name, False);
    XSync (display, False);
#endif
}

namespace
{
    void pressAt (juce::Component& topLevel, juce::Point<int> position, bool andRelease)
    {
#if JUCE_LINUX
        auto* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;

        const auto onScreen = topLevel.localPointToGlobal (position);
        XTestFakeMotionEvent (display, -1, onScreen.x, onScreen.y, CurrentTime);
        XSync (display, False);
        juce::Thread::sleep (50);
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        XSync (display, False);
        if (andRelease)
        {
            juce::Thread::sleep (50);
            XTestFakeButtonEvent (display, 1, False, CurrentTime);
            XSync (display, False);
        }
        XCloseDisplay (display);
#else
        juce::ignoreUnused (topLevel, position, andRelease);
#endif
    }
}

void WindowCapture::click (juce::Component& topLevel, juce::Point<int> position) { pressAt (topLevel, position, true); }

void WindowCapture::press (juce::Component& topLevel, juce::Point<int> position) { pressAt (topLevel, position, false); }

bool WindowCapture::pressKey (const juce::String& keyName)
{
#if JUCE_LINUX
    const auto symbol = XStringToKeysym (keyName.toRawUTF8());
    if (symbol == NoSymbol)
        return false;

    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    const auto code = XKeysymToKeycode (display, symbol);
    XTestFakeKeyEvent (display, code, True, CurrentTime);
    XSync (display, False);
    juce::Thread::sleep (50);
    XTestFakeKeyEvent (display, code, False, CurrentTime);
    XSync (display, False);
    XCloseDisplay (display);
    return code != 0;
#else
    juce::ignoreUnused (keyName);
    return false;
#endif
}

juce::Image WindowCapture::capture (juce::Component& topLevel)
{
#if JUCE_LINUX
    auto* peer = topLevel.getPeer();
    if (peer == nullptr)
        return {};

    // A connection of our own: reading pixels needs nothing from JUCE's.
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};

    const auto window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    XWindowAttributes attributes {};
    juce::Image image;

    if (XGetWindowAttributes (display, window, &attributes) != 0)
    {
        if (auto* pixels = XGetImage (display, window, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height,
                                      AllPlanes, ZPixmap))
        {
            image = juce::Image (juce::Image::RGB, attributes.width, attributes.height, false);
            juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < attributes.height; ++y)
                for (int x = 0; x < attributes.width; ++x)
                {
                    const auto pixel = XGetPixel (pixels, x, y);
                    out.setPixelColour (x, y, juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff), (juce::uint8) ((pixel >> 8) & 0xff),
                                                            (juce::uint8) (pixel & 0xff)));
                }
            XDestroyImage (pixels);
        }
    }

    XCloseDisplay (display);
    return image;
#else
    juce::ignoreUnused (topLevel);
    return {};
#endif
}
