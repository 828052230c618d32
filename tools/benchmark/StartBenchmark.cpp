// How long the program takes to show its window (and to print a marker line), watched on the X server.

#include "Benchmark.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <signal.h>
#include <spawn.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace benchmark
{

namespace
{

/** The title a window shows (the framework writes it as UTF-8, which XFetchName does not read), or empty. */
juce::String windowName (Display* display, Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* value = nullptr;
    juce::String result;

    if (XGetWindowProperty (display, window, XA_WM_NAME, 0, 256, False, AnyPropertyType, &type, &format, &count, &remaining, &value) == Success
        && value != nullptr)
    {
        result = juce::String::fromUTF8 (reinterpret_cast<const char*> (value), (int) count);
        XFree (value);
    }

    return result;
}

/** min / median / max of a few timings, in ms. */
juce::String spread (std::vector<double> times)
{
    std::sort (times.begin(), times.end());
    return fixed (times[times.size() / 2], 1) + " (" + juce::String ((int) times.size()) + " runs, min "
           + fixed (times.front(), 1) + ", max " + fixed (times.back(), 1) + ")";
}

} // namespace

/** Starts the program RUNS times. Each time notes when its window has been mapped (and stays) and, when
    a marker is given, when the program prints that line on stdout; then ends it. */
int runStart (int runs, const juce::String& marker, char** command)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
    {
        std::fprintf (stderr, "no X display\n");
        return 1;
    }

    // A window may be gone by the time its event is read; asking about it then is no reason to stop.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    // Every top-level window that is mapped shows up as a MapNotify on the root window.
    XSelectInput (display, DefaultRootWindow (display), SubstructureNotifyMask);
    XSync (display, False);

    std::vector<double> windowTimes, markerTimes;
    int refusals = 0;

    for (int run = 0; run < runs;)
    {
        int output[2] = { -1, -1 };

        if (pipe (output) != 0)
            return 1;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, output[1], 1);
        posix_spawn_file_actions_addclose (&actions, output[0]);

        const auto startedAt = nowMs();
        pid_t child = 0;
        const auto spawned = posix_spawn (&child, command[0], &actions, nullptr, command, environ);
        posix_spawn_file_actions_destroy (&actions);
        close (output[1]);

        if (spawned != 0)
        {
            std::fprintf (stderr, "cannot start %s\n", command[0]);
            return 1;
        }

        // The window counts once it has stayed mapped for a second: the framework may map a window
        // and replace it by another (the one with the system's title bar) a moment later.
        double mappedAt = -1, markerAt = -1;
        Window mapped = 0;
        juce::String name, pending;
        bool exited = false;
        int status = 0;

        const auto done = [&]
        {
            return mappedAt >= 0 && nowMs() - mappedAt >= 1000 && (marker.isEmpty() || markerAt >= 0);
        };

        while (nowMs() - startedAt < 30000 && ! done())
        {
            if (waitpid (child, &status, WNOHANG) == child)
            {
                exited = true;
                break;
            }

            if (XPending (display) == 0)
            {
                const auto fd = ConnectionNumber (display);
                fd_set readable;
                FD_ZERO (&readable);
                FD_SET (fd, &readable);

                if (output[0] >= 0)
                    FD_SET (output[0], &readable);

                timeval timeout { 0, 20000 };
                select (juce::jmax (fd, output[0]) + 1, &readable, nullptr, nullptr, &timeout);

                if (output[0] >= 0 && FD_ISSET (output[0], &readable))
                {
                    char buffer[4096];
                    const auto got = read (output[0], buffer, sizeof (buffer));

                    if (got <= 0)
                    {
                        close (output[0]);
                        output[0] = -1;
                    }
                    else
                    {
                        pending += juce::String::fromUTF8 (buffer, (int) got);

                        for (auto line = pending.upToFirstOccurrenceOf ("\n", false, false); pending.contains ("\n");
                             line = pending.upToFirstOccurrenceOf ("\n", false, false))
                        {
                            if (marker.isNotEmpty() && markerAt < 0 && line.trim() == marker)
                                markerAt = nowMs();

                            pending = pending.fromFirstOccurrenceOf ("\n", false, false);
                        }
                    }
                }

                continue;
            }

            XEvent event;
            XNextEvent (display, &event);

            // The framework also maps a 1 x 1 window of its own for its housekeeping.
            XWindowAttributes attributes {};

            if (event.type == MapNotify && ! event.xmap.override_redirect
                && XGetWindowAttributes (display, event.xmap.window, &attributes) != 0
                && attributes.width > 1 && attributes.height > 1)
            {
                mappedAt = nowMs();
                mapped = event.xmap.window;
            }
            else if ((event.type == UnmapNotify && event.xunmap.window == mapped)
                     || (event.type == DestroyNotify && event.xdestroywindow.window == mapped))
            {
                mappedAt = -1;
                mapped = 0;
            }
        }

        if (mapped != 0)
            name = windowName (display, mapped);

        if (output[0] >= 0)
            close (output[0]);

        if (exited && mappedAt < 0)
        {
            // The framework lets one instance of the program run at a time; one started by someone else
            // makes this one end at once. Try again a little later.
            if (++refusals > 60)
            {
                std::fprintf (stderr, "the program keeps ending without a window (another instance running?)\n");
                return 1;
            }

            juce::Thread::sleep (1000);
            continue;
        }

        if (! exited)
        {
            kill (child, SIGTERM);
            waitpid (child, &status, 0);
        }

        if (mappedAt < 0 || (marker.isNotEmpty() && markerAt < 0))
        {
            std::fprintf (stderr, "no window, or no \"%s\", within 30 s\n", marker.toRawUTF8());
            return 1;
        }

        ++run;
        windowTimes.push_back (mappedAt - startedAt);
        std::fprintf (stderr, "run %d: window \"%s\" mapped after %.1f ms", run, name.toRawUTF8(), mappedAt - startedAt);

        if (marker.isNotEmpty())
        {
            markerTimes.push_back (markerAt - startedAt);
            std::fprintf (stderr, ", \"%s\" after %.1f ms", marker.toRawUTF8(), markerAt - startedAt);
        }

        std::fprintf (stderr, "\n");

        // Let the single-instance lock and the X resources of the run go before the next one.
        juce::Thread::sleep (300);
    }

    XCloseDisplay (display);

    print ("window_first_ms", fixed (windowTimes.front(), 1));
    print ("window_ms", spread (windowTimes));

    if (! markerTimes.empty())
    {
        print ("marker_first_ms", fixed (markerTimes.front(), 1));
        print ("marker_ms", spread (markerTimes));
    }

    return 0;
}

} // namespace benchmark
