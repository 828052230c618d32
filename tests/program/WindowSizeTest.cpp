// The program's windows on a desktop: the client areas that the X server holds for them, read back
// while the program runs, under a window manager that draws frames (openbox) and under none.

#include "program/ChildProcess.h"

#include <gtest/gtest.h>
#include <chrono>
#include <functional>
#include <iostream>
#include <thread>

// After the test framework, whose names Xlib's macros (None, Bool, Status) would otherwise replace.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace program_test
{
namespace
{

/** Polls until the condition holds or the time is up; whether it holds. */
bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (! condition())
    {
        if (std::chrono::steady_clock::now() >= end)
            return condition();

        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    return true;
}

/** A connection to one X server, with what the test needs to know about the windows on it. */
class XConnection
{
public:
    explicit XConnection (const std::string& name) : display (XOpenDisplay (name.c_str()))
    {
        XSetErrorHandler (ignoreError);

        // The framework sets a window's Motif hints only where the atom exists already, and on a bare
        // server nobody has made it: made here (and kept, the server does not reset), the windows
        // carry their hints with or without a window manager.
        if (display != nullptr)
        {
            XInternAtom (display, "_MOTIF_WM_HINTS", False);
            XSync (display, False);
        }
    }
    ~XConnection() { if (display != nullptr) XCloseDisplay (display); }

    bool isOpen() const { return display != nullptr; }

    /** Whether a window manager has announced itself on the root window. */
    bool hasWindowManager()
    {
        const auto check = XInternAtom (display, "_NET_SUPPORTING_WM_CHECK", True);
        return check != None && hasProperty (DefaultRootWindow (display), check);
    }

    /** The viewable window with this title (WM_NAME) that asks for the system's title bar, wherever the
        window manager put it; 0 if none. (The framework first shows the main window without one, then
        replaces that window with one that has it.) */
    Window findWindow (const std::string& title) { return find (DefaultRootWindow (display), title); }

    /** Whether a window manager has taken the window over: it frames it in a window of its own. */
    bool isFramed (Window w) { return parentOf (w) != DefaultRootWindow (display); }

    /** The client area: the window's own size, without any frame around it. */
    std::pair<int, int> sizeOf (Window w)
    {
        XWindowAttributes attributes {};
        return XGetWindowAttributes (display, w, &attributes) != 0 ? std::make_pair (attributes.width, attributes.height)
                                                                    : std::make_pair (0, 0);
    }

    /** Whether the keyboard's input goes to the window: the server's input focus is on it. */
    bool hasInputFocus (Window w)
    {
        Window focus = 0;
        int revertTo = 0;
        XGetInputFocus (display, &focus, &revertTo);
        return focus == w;
    }

    /** The RGB colour of one pixel of the window, or -1 when it cannot be read. */
    long pixelAt (Window w, int x, int y)
    {
        auto* image = XGetImage (display, w, x, y, 1, 1, AllPlanes, ZPixmap);

        if (image == nullptr)
            return -1;

        const auto pixel = (long) (XGetPixel (image, 0, 0) & 0xffffff);
        XDestroyImage (image);
        return pixel;
    }

private:
    bool hasProperty (Window w, Atom property)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const auto ok = XGetWindowProperty (display, w, property, 0, 1, False, AnyPropertyType, &type, &format,
                                            &count, &after, &data) == Success;

        if (data != nullptr)
            XFree (data);

        return ok && type != None;
    }

    Window parentOf (Window w)
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;

        if (XQueryTree (display, w, &root, &parent, &children, &count) == 0)
            return 0;

        if (children != nullptr)
            XFree (children);

        return parent;
    }

    /** WM_NAME as the framework sets it (UTF8_STRING, which XFetchName does not read). */
    std::string nameOf (Window w)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string name;

        if (XGetWindowProperty (display, w, XA_WM_NAME, 0, 256, False, AnyPropertyType, &type, &format,
                                &count, &after, &data) == Success && data != nullptr && format == 8)
            name.assign (reinterpret_cast<const char*> (data), count);

        if (data != nullptr)
            XFree (data);

        return name;
    }

    /** Whether the window's Motif hints ask the window manager for a title (decoration bit 8). */
    bool asksForTitleBar (Window w)
    {
        const auto motifHints = XInternAtom (display, "_MOTIF_WM_HINTS", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool titled = false;

        if (XGetWindowProperty (display, w, motifHints, 0, 5, False, AnyPropertyType, &type, &format, &count,
                                   &after, &data) == Success
            && data != nullptr && format == 32 && count >= 3)
        {
            const auto* fields = reinterpret_cast<const long*> (data); // flags, functions, decorations
            titled = (fields[0] & 2) != 0 && (fields[2] & 8) != 0;
        }

        if (data != nullptr)
            XFree (data);

        return titled;
    }

    Window find (Window w, const std::string& title)
    {
        XWindowAttributes attributes {};

        if (nameOf (w) == title && asksForTitleBar (w) && XGetWindowAttributes (display, w, &attributes) != 0
            && attributes.map_state == IsViewable)
            return w;

        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;

        if (XQueryTree (display, w, &root, &parent, &children, &count) != 0)
        {
            for (unsigned int i = 0; i < count && found == 0; ++i)
                found = find (children[i], title);

            if (children != nullptr)
                XFree (children);
        }

        return found;
    }

    // Windows come and go while the tree is read: a request about one that has just gone fails, and
    // the reading goes on. (Xlib's own handler would end the test.)
    static int ignoreError (Display*, XErrorEvent*) { return 0; }

    Display* display;
};

std::string describe (std::pair<int, int> size)
{
    return std::to_string (size.first) + " x " + std::to_string (size.second);
}

/** The shipped program on a private X server, under openbox or under no window manager, with its main
    window shown, taken over by the window manager where there is one, and drawn. */
class ProgramOnDesktop
{
public:
    void start (bool withWindowManager)
    {
        displayName = startPrivateXvfb (xvfb, 200);
        ASSERT_FALSE (displayName.empty()) << "no private Xvfb could be started";

        x = std::make_unique<XConnection> (displayName);
        ASSERT_TRUE (x->isOpen());

        if (withWindowManager)
        {
            windowManager.start ({ "/usr/bin/openbox", "--sm-disable" }, displayName.c_str());
            ASSERT_TRUE (waitFor ([&] { return x->hasWindowManager(); }, 10000)) << "openbox did not start";
        }

        updater.start ({ updaterProgram() }, displayName.c_str());

        ASSERT_TRUE (waitFor ([&] { return (mainWindow = x->findWindow ("Firmware Updater")) != 0; }, 20000))
            << "the main window did not appear";

        // Taken over (reparented into a frame) before anything else, so that the window manager has seen
        // the window's size limits by the time it takes the help window over.
        if (withWindowManager)
        {
            ASSERT_TRUE (waitFor ([&] { return x->isFramed (mainWindow); }, 10000));
        }

        // "Help" lies at 546, 2, 94 x 30 in the panel. Used once the program has drawn it: until its first
        // drawing the framework may not yet know where its window is, and places a click wrongly.
        const long buttonBody = 0x16323f;
        ASSERT_TRUE (waitFor ([&] { return x->pixelAt (mainWindow, 552, 17) == buttonBody; }, 10000))
            << "the Help button was not drawn";
    }

    /** Sends keys as a keyboard does: to whichever window has the input focus. */
    ::testing::AssertionResult type (const std::vector<std::string>& keys)
    {
        std::vector<std::string> arguments { "/usr/bin/xdotool", "key", "--delay", "100" };
        arguments.insert (arguments.end(), keys.begin(), keys.end());

        ChildProcess xdotool;
        xdotool.start (arguments, displayName.c_str());
        const auto typed = xdotool.finish (10000);

        if (typed.exitCode != 0)
            return ::testing::AssertionFailure() << "xdotool ended with " << typed.exitCode << ": " << typed.err;

        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<ChildProcess> xvfb;
    std::string displayName;
    std::unique_ptr<XConnection> x;
    ChildProcess windowManager;
    ChildProcess updater;
    Window mainWindow = 0;
};

class ClientAreas : public ::testing::TestWithParam<bool>
{
};

// The window manager's frame lies around the client area: the panel gets the whole 650 x 270 and the
// help text the whole 550 x 400 either way. Openbox takes the window over after it is mapped and may
// size it then, so each area is awaited; one that stays wrong is reported with what it is.
TEST_P (ClientAreas, MainWindowAndHelpWindowKeepTheirSizes)
{
    const bool withWindowManager = GetParam();

    ProgramOnDesktop desktop;
    ASSERT_NO_FATAL_FAILURE (desktop.start (withWindowManager));
    auto& x = *desktop.x;
    const auto mainWindow = desktop.mainWindow;

    // A window manager may still place the window as the first click goes out: that click is lost.
    Window helpWindow = 0;
    ASSERT_TRUE (clickHelpUntilShown (std::to_string (mainWindow), desktop.displayName.c_str(), [&]
    {
        return waitFor ([&] { return (helpWindow = x.findWindow ("Firmware Update Help")) != 0; }, 8000);
    }));

    if (withWindowManager)
    {
        ASSERT_TRUE (waitFor ([&] { return x.isFramed (helpWindow); }, 10000));
    }

    const auto expectedMain = std::make_pair (650, 270);
    const auto expectedHelp = std::make_pair (550, 400);
    waitFor ([&] { return x.sizeOf (mainWindow) == expectedMain && x.sizeOf (helpWindow) == expectedHelp; }, 10000);

    EXPECT_EQ (describe (x.sizeOf (mainWindow)), describe (expectedMain));
    EXPECT_EQ (describe (x.sizeOf (helpWindow)), describe (expectedHelp));
    std::cout << (withWindowManager ? "under openbox" : "without a window manager") << ": main window "
              << describe (x.sizeOf (mainWindow)) << ", help window " << describe (x.sizeOf (helpWindow)) << std::endl;

    EXPECT_TRUE (desktop.updater.isRunning());
}

// A user without a mouse: the window opens with the keyboard's input, Return alone presses nothing, and
// Tab then Return open the help window (with no pedal, Help is the one enabled button).
TEST (Keyboard, TabAndReturnAloneOpenTheHelpWindowUnderOpenbox)
{
    ProgramOnDesktop desktop;
    ASSERT_NO_FATAL_FAILURE (desktop.start (true));
    auto& x = *desktop.x;

    ASSERT_TRUE (waitFor ([&] { return x.hasInputFocus (desktop.mainWindow); }, 10000))
        << "the main window did not get the keyboard's input";

    const auto helpShown = [&] (int timeoutMs)
    {
        return waitFor ([&] { return x.findWindow ("Firmware Update Help") != 0; }, timeoutMs);
    };

    ASSERT_TRUE (desktop.type ({ "Return", "space" }));
    EXPECT_FALSE (helpShown (1500)) << "a key pressed a button that the user had not reached";

    ASSERT_TRUE (desktop.type ({ "Tab", "Return" }));
    EXPECT_TRUE (helpShown (8000)) << "Tab and Return did not open the help window";
    EXPECT_TRUE (desktop.updater.isRunning());
}

INSTANTIATE_TEST_SUITE_P (Desktop, ClientAreas, ::testing::Values (false, true),
                          [] (const auto& desktop) { return desktop.param ? "UnderOpenbox" : "WithoutWindowManager"; });

} // namespace
} // namespace program_test
