// firmware-benchmark: figures for tools/benchmark.sh. It measures; it judges nothing.
//
//   firmware-benchmark update interactive|automatic [--no-window]
//       The program's components, assembled as the program assembles them (the real window included,
//       so an X server is needed, unless --no-window puts a view that shows nothing in its place), with
//       the MIDI link over in-memory ports to the virtual pedal. Runs one update at the mode's pace
//       (50 ms interactive, 40 ms automatic) and prints its figures.
//   firmware-benchmark start RUNS [--marker LINE] PROGRAM [ARGS...]
//       Starts the program RUNS times and prints how long it took until its window was mapped on the X
//       server (and stayed), and until it printed LINE on stdout when a marker is given.
//   firmware-benchmark whole PROGRAM [ARGS...]
//       Runs the program to its end; prints its wall time, CPU time and peak resident memory.
//
// Figures are printed one per line, "name<TAB>value", for the script to lay out.

#include "controller/Controller.h"
#include "downloader/Downloader.h"
#include "midi/Midi.h"
#include "model/Firmware.h"
#include "model/Model.h"
#include "view/MainUI.h"
#include "virtual-pedal/VirtualPedal.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <unistd.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace
{

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

/** Wall-clock milliseconds since the epoch, finer than juce::Time's whole milliseconds. */
double epochMs()
{
    return (double) std::chrono::duration_cast<std::chrono::microseconds> (
               std::chrono::system_clock::now().time_since_epoch()).count() / 1000.0;
}

double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + (double) (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1.0e6;
}

double peakResidentMiB()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_maxrss / 1024.0;
}

/** The resident set right now, from /proc. */
double residentMiB()
{
    const auto status = juce::File ("/proc/self/status").loadFileAsString();

    for (const auto& line : juce::StringArray::fromLines (status))
        if (line.startsWith ("VmRSS:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue() / 1024.0;

    return 0.0;
}

/** CPU time per thread, from /proc/self/task, sampled now and then on the message thread: a thread that
    ends before the update does (the engine's) is still counted up to its last sample. */
class ThreadCpu final : private juce::Timer
{
public:
    void begin()
    {
        sample();
        for (auto& t : threads)
            t.second.first = t.second.last;

        startTimer (1000);
    }

    void end()
    {
        stopTimer();
        sample();
    }

    /** Names a thread whose own name the system cut short or never got. */
    void name (int tid, const juce::String& newName) { names[tid] = newName; }

    /** Seconds used by the threads with this name. */
    double secondsOf (const juce::String& threadName) const
    {
        double total = 0;

        for (const auto& t : threads)
            if (nameOf (t.first, t.second) == threadName)
                total += seconds (t.second);

        return total;
    }

    /** "name seconds" for each thread that used any CPU, busiest first. */
    juce::String describe() const
    {
        std::vector<std::pair<double, juce::String>> used;

        for (const auto& t : threads)
            if (t.second.last > t.second.first)
                used.push_back ({ seconds (t.second), nameOf (t.first, t.second) });

        std::sort (used.rbegin(), used.rend());
        juce::StringArray parts;

        for (const auto& u : used)
            parts.add (u.second + " " + juce::String (u.first, 2));

        return parts.joinIntoString (", ");
    }

private:
    struct Thread
    {
        juce::String name;
        long first = 0, last = 0;
    };

    void timerCallback() override { sample(); }

    static double seconds (const Thread& t) { return (double) (t.last - t.first) / (double) sysconf (_SC_CLK_TCK); }

    juce::String nameOf (int tid, const Thread& t) const
    {
        const auto found = names.find (tid);
        return found != names.end() ? found->second : t.name;
    }

    void sample()
    {
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*",
                                                                 juce::File::findDirectories))
        {
            const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
            const auto name = stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);
            const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");

            // After the name: state is field 3 of stat, utime 14, stime 15.
            if (fields.size() < 13)
                continue;

            const auto ticks = (long) (fields[11].getLargeIntValue() + fields[12].getLargeIntValue());
            const auto tid = entry.getFile().getFileName().getIntValue();
            auto found = threads.find (tid);

            // A thread may name itself after it has started.
            if (found == threads.end())
            {
                threads[tid] = { name, 0, ticks };
            }
            else
            {
                found->second.name = name;
                found->second.last = ticks;
            }
        }
    }

    std::map<int, Thread> threads;
    std::map<int, juce::String> names;
};

void print (const char* name, const juce::String& value)
{
    std::printf ("%s\t%s\n", name, value.toRawUTF8());
}

juce::String fixed (double value, int decimals)
{
    return juce::String (value, decimals);
}

/** min / median / p99 / max of a set of gaps, in ms. */
juce::String gapFigures (std::vector<double> gaps)
{
    if (gaps.empty())
        return "-";

    std::sort (gaps.begin(), gaps.end());
    const auto n = gaps.size();
    const auto median = n % 2 != 0 ? gaps[n / 2] : (gaps[n / 2 - 1] + gaps[n / 2]) / 2.0;
    const auto p99 = gaps[(size_t) std::ceil (0.99 * (double) n) - 1];
    return fixed (gaps.front(), 2) + " / " + fixed (median, 2) + " / " + fixed (p99, 2) + " / " + fixed (gaps.back(), 2);
}

//==================================================================================================
/** The link's ports, with the moment of every send and of the output's closing written down as the link
    hands them over (inside its send and its close). */
class TimedPorts final : public midi::MidiPorts
{
public:
    explicit TimedPorts (midi::MidiPorts& innerPorts) : inner (innerPorts) {}

    std::vector<double> getSendTimes() const
    {
        const std::lock_guard<std::mutex> l (lock);
        return sendTimes;
    }

    double getCloseTime() const
    {
        const std::lock_guard<std::mutex> l (lock);
        return closeTime;
    }

    juce::Array<juce::MidiDeviceInfo> getInputs() override { return inner.getInputs(); }
    juce::Array<juce::MidiDeviceInfo> getOutputs() override { return inner.getOutputs(); }

    std::unique_ptr<Input> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override
    {
        return inner.openInput (identifier, callback);
    }

    std::unique_ptr<Output> openOutput (const juce::String& identifier) override
    {
        auto output = inner.openOutput (identifier);
        return output == nullptr ? nullptr : std::make_unique<TimedOutput> (*this, std::move (output));
    }

private:
    class TimedOutput final : public Output
    {
    public:
        TimedOutput (TimedPorts& o, std::unique_ptr<Output> i) : owner (o), innerOutput (std::move (i)) {}

        ~TimedOutput() override
        {
            const auto at = nowMs();
            const std::lock_guard<std::mutex> l (owner.lock);
            owner.closeTime = at;
        }

        bool sendNow (const juce::MidiMessage& message) override
        {
            const auto at = nowMs();
            const auto sent = innerOutput->sendNow (message);
            const std::lock_guard<std::mutex> l (owner.lock);
            owner.sendTimes.push_back (at);
            return sent;
        }

    private:
        TimedPorts& owner;
        std::unique_ptr<Output> innerOutput;
    };

    midi::MidiPorts& inner;
    mutable std::mutex lock;
    std::vector<double> sendTimes;
    double closeTime = 0;
};

//==================================================================================================
/** The pedal's ports, noting which thread delivers to the pedal: the in-memory MIDI service's own, which
    stands in for the operating system's and is not the program's. */
class WatchedPedalPorts final : public virtual_pedal::PedalPorts
{
public:
    explicit WatchedPedalPorts (virtual_pedal::PedalPorts& innerPorts) : inner (innerPorts) {}

    std::atomic<int> deliveryThread { 0 };

    bool open (const juce::String& portName, Receiver receiver) override
    {
        return inner.open (portName, [this, receiver] (const juce::MidiMessage& m)
        {
            deliveryThread = (int) gettid();
            receiver (m);
        });
    }

    void send (const juce::MidiMessage& message) override { inner.send (message); }
    void close() override { inner.close(); }

private:
    virtual_pedal::PedalPorts& inner;
};

//==================================================================================================
/** The program's controller, watched: it notes when the update starts and ends and what it cost, plays
    the user's click on "update" in interactive mode, and ends the message loop once the update is over. */
class WatchedController final : public controller::Controller
{
public:
    explicit WatchedController (bool automatic) : automaticMode (automatic) {}

    double deviceFoundMs = 0, deviceFoundEpochMs = 0;
    double updateStartMs = 0, updateEndMs = 0;
    double cpuAtStart = 0, cpuAtEnd = 0;
    double peakMiBAtEnd = 0;
    int packageRequests = 0;
    juce::String outcome { "no end" };
    ThreadCpu threadCpu;

    void processMessage (const message::BaseMessage& m) override
    {
        using message::MessageType;
        using message::idOf;

        const auto type = m.getMessageType();

        if (type == idOf (MessageType::DeviceFound) && deviceFoundMs == 0)
        {
            deviceFoundMs = nowMs();
            deviceFoundEpochMs = epochMs();
        }

        // In automatic mode the controller itself starts the update as it learns of the pedal.
        if (type == idOf (MessageType::DeviceFound) && automaticMode)
            noteStart();

        if (type == idOf (MessageType::NextPackageRequest))
            ++packageRequests;

        if (type == idOf (MessageType::DeviceNotFound))
            outcome = "pedal not found";

        const bool ends = type == idOf (MessageType::SVNUpdate)
                          && static_cast<const message::SVNUpdate&> (m).getSource() == message::sourceDevice;

        if (ends)
        {
            updateEndMs = nowMs();
            cpuAtEnd = processCpuSeconds();
            threadCpu.end();
            peakMiBAtEnd = peakResidentMiB();
            outcome = static_cast<const message::SVNUpdate&> (m).getNumber();
        }

        if (type == idOf (MessageType::UpdateStatus) && static_cast<const message::UpdateStatus&> (m).getStatus() == message::statusFailed)
            outcome = "failed";

        controller::Controller::processMessage (m);

        if (type == idOf (MessageType::DeviceFound) && ! automaticMode)
        {
            // What the panel posts when the user presses "update".
            noteStart();
            sendMessage (new message::UpdateRequest());
        }

        // After the update the program sits showing the result until the user closes it: what that
        // costs is measured for a few seconds before the loop ends.
        if (ends)
        {
            juce::Timer::callAfterDelay (idleMeasureMs, [this]
            {
                idleCpu = processCpuSeconds() - cpuAtEnd;
                juce::MessageManager::getInstance()->stopDispatchLoop();
            });
        }
        else if (outcome == "failed" || outcome == "pedal not found")
        {
            juce::MessageManager::getInstance()->stopDispatchLoop();
        }
    }

    static constexpr int idleMeasureMs = 5000;
    double idleCpu = 0;

private:
    void noteStart()
    {
        updateStartMs = nowMs();
        cpuAtStart = processCpuSeconds();
        threadCpu.begin();
    }

    const bool automaticMode;
};

/** A view that shows nothing: what the update costs without the window's drawing. */
class NoView final : public view::ViewInterface
{
public:
    explicit NoView (controller::ControllerIF* c) : ViewInterface (c) {}
    void processMessage (const message::BaseMessage&) override {}
};

int runUpdate (bool automatic, bool withWindow)
{
    const double pauseMs = automatic ? downloader::Downloader::packagePauseAutoUpdateMs
                                     : downloader::Downloader::packagePauseMs;

    // Declared in the order that lets each go after everything that uses it.
    virtual_pedal::MemoryPortSystem system;
    TimedPorts ports (system);
    virtual_pedal::MemoryPedalPorts memoryPedalPorts (system);
    WatchedPedalPorts pedalPorts (memoryPedalPorts);
    virtual_pedal::VirtualPedal pedal (pedalPorts, {});

    if (! pedal.start())
    {
        std::fprintf (stderr, "the virtual pedal could not be started\n");
        return 1;
    }

    FirmwareClass firmware;
    WatchedController controller (automatic);
    std::unique_ptr<view::ViewInterface> window;

    if (withWindow)
        window = std::make_unique<view::MainUI> (&controller);
    else
        window = std::make_unique<NoView> (&controller);

    auto model = std::make_unique<model::Model> (&controller, &firmware);
    auto link = std::make_unique<midi::Midi> (ports);
    auto engine = std::make_unique<downloader::Downloader> (&controller, link.get(), automatic);

    controller.setModel (model.get());
    controller.setView (window.get());
    controller.setDownloader (engine.get());

    const auto residentBefore = residentMiB();

    // Should the update never end, the loop still does.
    juce::Timer::callAfterDelay (120000, [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });

    controller.start (automatic ? 0 : 1);
    juce::MessageManager::getInstance()->runDispatchLoop();

    pedal.waitForMessages (632, 5000);
    const auto sends = ports.getSendTimes();
    const auto received = pedal.getMessages();
    const auto summary = pedal.getSummary();

    engine.reset();
    link.reset();

    if (controller.outcome != "VERYOLDLEGACY" || sends.size() != 632 || received.size() != 632)
    {
        std::fprintf (stderr, "the update did not complete: %s, %d sends, %d messages at the pedal\n",
                      controller.outcome.toRawUTF8(), (int) sends.size(), received.size());
        return 1;
    }

    // The start message is followed at once by the first data message; the paced gaps are the rest.
    std::vector<double> senderGaps, pedalGaps;

    for (size_t i = 2; i < sends.size(); ++i)
    {
        senderGaps.push_back (sends[i] - sends[i - 1]);
        pedalGaps.push_back (received[(int) i].arrivalMs - received[(int) i - 1].arrivalMs);
    }

    // 631 messages, each followed by its pause before the next or before the link is closed.
    const auto transferMs = ports.getCloseTime() - sends.front();
    const auto floorMs = 631.0 * pauseMs;
    const auto updateMs = controller.updateEndMs - controller.updateStartMs;
    const auto cpu = controller.cpuAtEnd - controller.cpuAtStart;

    print ("pause_ms", fixed (pauseMs, 0));
    print ("transfer_s", fixed (transferMs / 1000.0, 3));
    print ("floor_s", fixed (floorMs / 1000.0, 3));
    print ("over_floor", fixed ((transferMs / floorMs - 1.0) * 100.0, 3) + " % (+" + fixed (transferMs - floorMs, 1) + " ms)");
    print ("sender_gaps_ms", gapFigures (senderGaps));
    print ("pedal_gaps_ms", gapFigures (pedalGaps));
    print ("gaps_under_pause", juce::String ((int) std::count_if (senderGaps.begin(), senderGaps.end(), [pauseMs] (double g) { return g < pauseMs; })));
    print ("update_s", fixed (updateMs / 1000.0, 3));
    print ("cpu_s", fixed (cpu, 3) + " (" + fixed (cpu / (updateMs / 1000.0) * 100.0, 2) + " % of one core)");
    // What the program itself used: all but the in-memory MIDI service and the pedal's threads, which
    // stand in for the operating system and the device.
    controller.threadCpu.name ((int) getpid(), "message thread");
    controller.threadCpu.name (pedalPorts.deliveryThread.load(), "in-memory MIDI service");
    const auto program = cpu - controller.threadCpu.secondsOf ("in-memory MIDI service");
    print ("cpu_program_s", fixed (program, 3) + " (" + fixed (program / (updateMs / 1000.0) * 100.0, 2) + " % of one core)");
    print ("cpu_by_thread", controller.threadCpu.describe());
    print ("idle_cpu", fixed (controller.idleCpu / (WatchedController::idleMeasureMs / 1000.0) * 100.0, 2)
                           + " % of one core");
    print ("collection_ms", fixed (sends.front() - controller.updateStartMs, 1) + " (" + juce::String (controller.packageRequests) + " requests)");
    print ("rss_mib", fixed (residentBefore, 1) + " before, peak " + fixed (controller.peakMiBAtEnd, 1));
    // The script notes when it started this process; the pedal is found during the start-up.
    if (auto* launched = std::getenv ("FIRMWARE_BENCHMARK_LAUNCH_NS"))
        print ("start_to_device_found_ms", fixed (controller.deviceFoundEpochMs - juce::String (launched).getLargeIntValue() / 1.0e6, 1));

    print ("pedal_verdict", summary.isSuccess() ? "image complete, SHA-256 " + summary.imageSha256.substring (0, 16) : "FAULTS: " + summary.toString());
    return 0;
}

//==================================================================================================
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

/** Runs the program to its end and reports what the kernel counted for it. */
int runWhole (char** command)
{
    for (int attempt = 0; attempt < 60; ++attempt)
    {
        const auto startedAt = nowMs();
        pid_t child = 0;

        if (posix_spawn (&child, command[0], nullptr, nullptr, command, environ) != 0)
        {
            std::fprintf (stderr, "cannot start %s\n", command[0]);
            return 1;
        }

        int status = 0;
        rusage usage {};
        wait4 (child, &status, 0, &usage);
        const auto wallMs = nowMs() - startedAt;

        // Ended at once: another instance holds the single-instance lock. Try again a little later.
        if (wallMs < 1000)
        {
            juce::Thread::sleep (1000);
            continue;
        }

        const auto cpu = (double) (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                         + (double) (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1.0e6;
        print ("whole_exit", juce::String (WIFEXITED (status) ? (juce::int8) WEXITSTATUS (status) : -128));
        print ("whole_wall_s", fixed (wallMs / 1000.0, 2));
        print ("whole_cpu", fixed (cpu, 3) + " s (" + fixed (cpu / (wallMs / 1000.0) * 100.0, 2) + " % of one core)");
        print ("whole_peak_rss_mib", fixed ((double) usage.ru_maxrss / 1024.0, 1));
        return 0;
    }

    std::fprintf (stderr, "the program kept ending at once (another instance running?)\n");
    return 1;
}

int usage()
{
    std::fprintf (stderr, "usage: firmware-benchmark update interactive|automatic [--no-window]\n"
                          "       firmware-benchmark start RUNS [--marker LINE] PROGRAM [ARGS...]\n"
                          "       firmware-benchmark whole PROGRAM [ARGS...]\n");
    return 2;
}

} // namespace

int main (int argc, char** argv)
{
    if (argc >= 5 && juce::String (argv[1]) == "start" && juce::String (argv[3]) == "--marker")
        return runStart (juce::jmax (1, juce::String (argv[2]).getIntValue()), argv[4], argv + 5);

    if (argc >= 4 && juce::String (argv[1]) == "start")
        return runStart (juce::jmax (1, juce::String (argv[2]).getIntValue()), {}, argv + 3);

    if (argc >= 3 && juce::String (argv[1]) == "whole")
        return runWhole (argv + 2);

    if (argc < 3 || argc > 4 || juce::String (argv[1]) != "update")
        return usage();

    const bool withWindow = argc == 3 || juce::String (argv[3]) != "--no-window";

    if (! withWindow && juce::String (argv[3]) != "--no-window")
        return usage();

    const juce::String mode (argv[2]);

    if (mode != "interactive" && mode != "automatic")
        return usage();

    // No application object here; saying so up front makes JUCE install its X error handler.
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return runUpdate (mode == "automatic", withWindow);
}
