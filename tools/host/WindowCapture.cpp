#include "WindowCapture.h"

#if JUCE_LINUX
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#elif JUCE_WINDOWS
#include <windows.h>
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
#elif JUCE_WINDOWS
        // Through the system's input queue, as a mouse's own clicks come: the plug-in's window,
        // a child of the host's, gets them from the system, not from JUCE's host side.
        const auto onScreen = topLevel.localPointToGlobal (position);
        ::SetCursorPos (onScreen.x, onScreen.y);
        juce::Thread::sleep (50);
        INPUT input {};
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        ::SendInput (1, &input, sizeof (input));
        if (andRelease)
        {
            juce::Thread::sleep (50);
            input.mi.dwFlags = MOUSEEVENTF_LEFTUP;
            ::SendInput (1, &input, sizeof (input));
        }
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
#elif JUCE_WINDOWS
    // The X key names the Linux host takes, for the keys the tests type.
    const auto key = keyName == "Escape" ? VK_ESCAPE : 0;
    if (key == 0)
        return false;

    INPUT input {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = (WORD) key;
    ::SendInput (1, &input, sizeof (input));
    juce::Thread::sleep (50);
    input.ki.dwFlags = KEYEVENTF_KEYUP;
    ::SendInput (1, &input, sizeof (input));
    return true;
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
#elif JUCE_WINDOWS
    auto* peer = topLevel.getPeer();
    if (peer == nullptr)
        return {};

    // What the screen shows over the window's client area: the plug-in's child window drawn
    // by whichever engine it chose, composed content included, as a person sees it.
    const auto window = (HWND) peer->getNativeHandle();
    RECT client {};
    POINT origin {};
    if (! ::GetClientRect (window, &client) || ! ::ClientToScreen (window, &origin))
        return {};

    const auto width = (int) (client.right - client.left), height = (int) (client.bottom - client.top);
    if (width <= 0 || height <= 0)
        return {};

    juce::Image image;
    auto* screen = ::GetDC (nullptr);
    auto* memory = ::CreateCompatibleDC (screen);
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof (info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    auto* bitmap = ::CreateDIBSection (memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);

    if (bitmap != nullptr)
    {
        auto* previous = ::SelectObject (memory, bitmap);
        if (::BitBlt (memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY | CAPTUREBLT))
        {
            ::GdiFlush();
            image = juce::Image (juce::Image::RGB, width, height, false);
            juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
            const auto* pixels = static_cast<const juce::uint8*> (bits);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                {
                    const auto* bgra = pixels + ((size_t) y * (size_t) width + (size_t) x) * 4;
                    out.setPixelColour (x, y, juce::Colour (bgra[2], bgra[1], bgra[0]));
                }
        }
        ::SelectObject (memory, previous);
        ::DeleteObject (bitmap);
    }

    ::DeleteDC (memory);
    ::ReleaseDC (nullptr, screen);
    return image;
#else
    juce::ignoreUnused (topLevel);
    return {};
#endif
}
