// One update through the program's components (the window included, or a view that shows nothing) to
// the virtual pedal over in-memory ports, at the mode's pace: the transfer against the floor its pauses
// set, the gaps, the CPU by thread and when idle, the image collection and the memory.

#include "Benchmark.h"

#include "view/MainUI.h"
#include "virtual-pedal/Rig.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace benchmark
{

namespace
{

/** Wall-clock milliseconds since the epoch, finer than juce::Time's whole milliseconds. */
double epochMs()
{
    return (double) std::chrono::duration_cast<std::chrono::microseconds> (
               std::chrono::system_clock::now().time_since_epoch()).count() / 1000.0;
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
//==================================================================================================
/** The program's controller, watched: it notes when the update starts and ends and what it cost, plays
    the user's click on "update" in interactive mode, and ends the message loop once the update is over. */
class WatchedController final : public controller::Controller
{
public:
    explicit WatchedController (bool automatic) : automaticMode (automatic) {}

    bool deviceFound = false;
    double deviceFoundEpochMs = 0;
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

        if (type == idOf (MessageType::DeviceFound) && ! deviceFound)
        {
            deviceFound = true;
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
            juce::Timer::callAfterDelay (afterUpdateMs, [this]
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

} // namespace

int runUpdate (bool automatic, bool withWindow)
{
    const double pauseMs = automatic ? downloader::Downloader::packagePauseAutoUpdateMs
                                     : downloader::Downloader::packagePauseMs;

    // The controller and the view first: the rig stops the engine's thread before they go.
    WatchedController controller (automatic);
    std::unique_ptr<view::ViewInterface> window;

    if (withWindow)
        window = std::make_unique<view::MainUI> (&controller);
    else
        window = std::make_unique<NoView> (&controller);

    // Which thread delivers to the pedal: the in-memory MIDI service's own, which stands in for the
    // operating system's and is not the program's.
    std::atomic<int> deliveryThread { 0 };
    virtual_pedal::Rig::Setup setup;
    setup.automatic = automatic;
    setup.afterPedalReceives = [&deliveryThread] (const juce::MidiMessage&) { deliveryThread = (int) gettid(); };

    virtual_pedal::Rig rig (setup);

    if (! rig.isPedalReady())
    {
        std::fprintf (stderr, "the virtual pedal could not be started\n");
        return 1;
    }

    rig.wire (controller, window.get());
    const auto imageMessages = (int) rig.imageMessages().size();
    const auto residentBefore = residentMiB();

    // Should the update never end, the loop still does.
    juce::Timer::callAfterDelay (120000, [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });

    rig.start();
    juce::MessageManager::getInstance()->runDispatchLoop();

    auto& pedal = rig.pedal;
    pedal.waitForMessages (imageMessages, 5000);
    const auto received = pedal.getMessages();
    const auto summary = pedal.getSummary();

    rig.unwire();

    std::vector<double> sends;

    for (const auto& send : rig.ports.getSends())
        sends.push_back (send.atMs);

    const auto closings = rig.ports.getClosings();

    if (controller.outcome != "VERYOLDLEGACY" || (int) sends.size() != imageMessages || received.size() != imageMessages
        || closings.empty())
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

    // Every message but the start message is followed by its pause before the next or before the link
    // is closed.
    const auto transferMs = closings.back().atMs - sends.front();
    const auto floorMs = (imageMessages - 1) * pauseMs;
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
    controller.threadCpu.name (deliveryThread.load(), "in-memory MIDI service");
    const auto program = cpu - controller.threadCpu.secondsOf ("in-memory MIDI service");
    print ("cpu_program_s", fixed (program, 3) + " (" + fixed (program / (updateMs / 1000.0) * 100.0, 2) + " % of one core)");
    print ("cpu_by_thread", controller.threadCpu.describe());
    print ("idle_cpu", fixed (controller.idleCpu / (afterUpdateMs / 1000.0) * 100.0, 2)
                           + " % of one core");
    print ("collection_ms", fixed (sends.front() - controller.updateStartMs, 1) + " (" + juce::String (controller.packageRequests) + " requests)");
    print ("rss_mib", fixed (residentBefore, 1) + " before, peak " + fixed (controller.peakMiBAtEnd, 1));
    // The script notes when it started this process; the pedal is found during the start-up.
    if (auto* launched = std::getenv ("FIRMWARE_BENCHMARK_LAUNCH_NS"))
        print ("start_to_device_found_ms", fixed (controller.deviceFoundEpochMs - juce::String (launched).getLargeIntValue() / 1.0e6, 1));

    print ("pedal_verdict", summary.isSuccess() ? "image complete, SHA-256 " + summary.imageSha256.substring (0, 16) : "FAULTS: " + summary.toString());
    return 0;
}

} // namespace benchmark
