// program_host: the real application with a virtual pedal inside the process, for the whole-program
// tests. The MIDI link runs unchanged over in-memory ports (the application's one seam); everything else
// is the program as shipped. At exit it prints what the user saw and what the pedal received, one
// "key: value" per line.
//
//   program_host [host options] [-- program arguments]
//
//   --pedal NAME        a pedal with this port name; repeat for more (default one "Zarmin3 Boot")
//   --no-pedal          no pedal at all
//   --refuse-output     the first pedal's receiving port cannot be opened
//   --vanish-after N    the first pedal's ports disappear after N messages; "last": after the end message
//   --wrong-model       the pedals' replies carry another model identifier
//   --garbage           the pedals' replies are no replies at all
//   --flash-ms N        a message closer than N ms to the previous one finds the flash busy
//   --close-at N        press the window's close button once the first pedal has N messages
//   --close-after MS    press the window's close button MS milliseconds after the device line shows what
//                       the search found (counted from there, not from the start: a slow start, as under
//                       a sanitizer with a screen reader's bus to join, must not close the window first)
//   --close-when-done   press the window's close button once the status line shows the result
//   --interrupt-at N    once the first pedal has N messages, the process gets SIGINT, as at Ctrl+C in a
//                       terminal
//   --quit-at N         once the first pedal has N messages, the framework is asked to quit as the
//                       system asks it (as Windows does when the session ends, or with WM_QUIT)
//   --click-update      press "update" once the device is shown and the button is enabled
//   --instance NAME     the application's name is the program's followed by " (NAME)": the framework's
//                       single-instance lock is then one of its own, and hosts of other names run beside
//                       it. Without it the host has the program's name, and meets a running program as
//                       the program itself would.
//
// While running it prints "update-started" when the first pedal receives its first message.

#include "app/Application.h"
#include "midi/Midi.h"
#include "model/EmbeddedFirmwareImage.h"
#include "pedal/SysExFormat.h"
#include "view/MainUI.h"
#include "virtual-pedal/ObservedPorts.h"
#include "virtual-pedal/VirtualPedal.h"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <optional>
#include <vector>

#include <signal.h>
#include <unistd.h>

namespace
{

using Bytes = juce::Array<juce::uint8>;

const juce::String successText { "Status: Firmware upgrade successful" };
const juce::String failureTextStart { "Status: Firmware upgrade failed" };

struct HostOptions
{
    juce::StringArray pedalNames { "Zarmin3 Boot" };
    bool pedalNamesGiven = false;
    bool refuseOutput = false;
    juce::String vanishAfter;
    bool wrongModel = false;
    bool garbage = false;
    int flashMs = 0;
    int closeAt = 0;
    int interruptAt = 0;
    int quitAt = 0;
    int closeAfterMs = 0;
    bool closeWhenDone = false;
    bool clickUpdate = false;
    juce::String instance;
    std::vector<std::string> programArguments;
};

bool parseOptions (int argc, char* argv[], HostOptions& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const auto hasValue = i + 1 < argc;

        if (arg == "--")
        {
            for (++i; i < argc; ++i)
                o.programArguments.push_back (argv[i]);

            break;
        }

        if (arg == "--pedal" && hasValue)
        {
            if (! o.pedalNamesGiven)
                o.pedalNames.clear();

            o.pedalNamesGiven = true;
            o.pedalNames.add (argv[++i]);
        }
        else if (arg == "--no-pedal")             { o.pedalNames.clear(); o.pedalNamesGiven = true; }
        else if (arg == "--refuse-output")        { o.refuseOutput = true; }
        else if (arg == "--vanish-after" && hasValue) { o.vanishAfter = argv[++i]; }
        else if (arg == "--wrong-model")          { o.wrongModel = true; }
        else if (arg == "--garbage")              { o.garbage = true; }
        else if (arg == "--flash-ms" && hasValue) { o.flashMs = juce::String (argv[++i]).getIntValue(); }
        else if (arg == "--close-at" && hasValue) { o.closeAt = juce::String (argv[++i]).getIntValue(); }
        else if (arg == "--interrupt-at" && hasValue) { o.interruptAt = juce::String (argv[++i]).getIntValue(); }
        else if (arg == "--quit-at" && hasValue)  { o.quitAt = juce::String (argv[++i]).getIntValue(); }
        else if (arg == "--close-after" && hasValue) { o.closeAfterMs = juce::String (argv[++i]).getIntValue(); }
        else if (arg == "--close-when-done")      { o.closeWhenDone = true; }
        else if (arg == "--click-update")         { o.clickUpdate = true; }
        else if (arg == "--instance" && hasValue) { o.instance = argv[++i]; }
        else                                      { return false; }
    }

    return true;
}

/** Whether the update engine's thread (named "Downloader") exists in this process right now. */
bool engineThreadExists()
{
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getChildFile ("comm").loadFileAsString().trim() == "Downloader")
            return true;

    return false;
}

/** Whether the engine's thread is still there once a thread that has already left its work would be
    gone: the framework counts a thread stopped as its function returns, and the system may list it a
    little longer while it is torn down (seen on a loaded machine). A thread still at work, waiting or
    sending, stays listed well beyond this grace. */
bool engineThreadStillRunning()
{
    for (int i = 0; i < 20; ++i)
    {
        if (! engineThreadExists())
            return false;

        juce::Thread::sleep (5);
    }

    return true;
}

//==================================================================================================
struct Pedal
{
    Pedal (virtual_pedal::MemoryPortSystem& system, virtual_pedal::VirtualPedal::Options options)
        : memoryPorts (system), pedal (ports, std::move (options))
    {
    }

    virtual_pedal::MemoryPedalPorts memoryPorts;
    virtual_pedal::HookedPedalPorts ports { memoryPorts };
    virtual_pedal::VirtualPedal pedal;
    int received = 0;
};

/** Everything the host adds to the program. Made before the framework starts, gone after it ends. */
struct Host
{
    HostOptions options;
    // What a correct update sends, in this order.
    std::vector<Bytes> image = pedal::splitImage (embedded_firmware::imageData, embedded_firmware::imageSize);
    virtual_pedal::MemoryPortSystem system;
    virtual_pedal::ObservedPorts linkPorts { system };
    std::atomic<int> closesWithEngineRunning { 0 };
    std::vector<std::unique_ptr<Pedal>> pedals;
};

Host* host = nullptr;

//==================================================================================================
view::MainUI* findMainWindow()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = dynamic_cast<view::MainUI*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            return window;

    return nullptr;
}

/** The panel's lines and its update button, found by what they show. */
struct PanelView
{
    explicit PanelView (view::MainUI* window)
    {
        if (window == nullptr || window->getContentComponent() == nullptr)
            return;

        for (auto* child : window->getContentComponent()->getChildren())
        {
            if (auto* label = dynamic_cast<juce::Label*> (child))
            {
                const auto text = label->getText();

                if (text.startsWith ("Device: "))
                    device = text;
                else if (text.isEmpty() || text.startsWith ("Status: "))
                    status = text;
                else if (text.startsWith ("This software updater"))
                    product = text;
            }
            else if (auto* button = dynamic_cast<juce::TextButton*> (child))
            {
                if (button->getButtonText() == "update")
                    updateButton = button;
            }
        }
    }

    juce::String product, device, status;
    juce::TextButton* updateButton = nullptr;
};

//==================================================================================================
class HostApplication final : public Application,
                              private juce::Timer
{
public:
    HostApplication() = default;

    const juce::String getApplicationName() override
    {
        const auto name = Application::getApplicationName();
        return host->options.instance.isEmpty() ? name : name + " (" + host->options.instance + ")";
    }

    void initialise (const juce::String& commandLineParameters) override
    {
        startTimer (10);
        Application::initialise (commandLineParameters);
    }

    void shutdown() override
    {
        stopTimer();
        Application::shutdown();

        const PanelView panel (findMainWindow());
        std::cout << "product: " << panel.product << "\n"
                  << "device: " << panel.device << "\n"
                  << "status: " << panel.status << "\n"
                  << "update-button: " << (panel.updateButton != nullptr && panel.updateButton->isEnabled() ? "enabled" : "disabled") << "\n"
                  << "clicked-update: " << (clickedUpdate ? "yes" : "no") << "\n"
                  << "host-closed: " << (hostClosed ? "yes" : "no") << "\n"
                  << "starting-up-while-running: " << (startingUpWhileRunning ? "yes" : "no") << "\n"
                  << "sends-after-failure-shown: " << (sendsWhenFailureShown < 0 ? 0 : host->linkPorts.getSendCount() - sendsWhenFailureShown) << "\n"
                  << "exit-code: " << getApplicationReturnValue() << std::endl;
    }

    /** Presses the main window's close button, as the user would. */
    void pressClose()
    {
        if (auto* window = findMainWindow())
        {
            hostClosed = true;
            window->closeButtonPressed();
        }
    }

protected:
    std::unique_ptr<midi::MidiIf> createMidiLink() override
    {
        return std::make_unique<midi::Midi> (host->linkPorts);
    }

private:
    void timerCallback() override
    {
        const auto& options = host->options;
        auto* window = findMainWindow();

        // What the framework tells its screen-reader bridge: still starting, answer nobody.
        startingUpWhileRunning = startingUpWhileRunning || isInitialising();
        const PanelView panel (window);

        if (panel.status.startsWith (failureTextStart) && sendsWhenFailureShown < 0)
            sendsWhenFailureShown = host->linkPorts.getSendCount();

        if (options.clickUpdate && ! clickedUpdate && panel.device.length() > juce::String ("Device: ").length()
            && panel.updateButton != nullptr && panel.updateButton->isEnabled())
        {
            clickedUpdate = true;
            panel.updateButton->triggerClick();
        }

        if (hostClosed)
            return;

        const auto finished = panel.status == successText || panel.status.startsWith (failureTextStart);

        if (! deviceShownAt.has_value() && panel.device.length() > juce::String ("Device: ").length())
            deviceShownAt = juce::Time::getMillisecondCounterHiRes();

        if ((options.closeWhenDone && finished)
            || (options.closeAfterMs > 0 && deviceShownAt.has_value()
                && juce::Time::getMillisecondCounterHiRes() - *deviceShownAt >= options.closeAfterMs))
            pressClose();
    }

    std::optional<double> deviceShownAt; // when the device line first named a device
    bool clickedUpdate = false;
    bool hostClosed = false;
    bool startingUpWhileRunning = false;
    int sendsWhenFailureShown = -1;
};

//==================================================================================================
void printPedals (const Host& h)
{
    for (std::size_t p = 0; p < h.pedals.size(); ++p)
    {
        const auto& pedal = h.pedals[p]->pedal;
        const auto messages = pedal.getMessages();
        const auto summary = pedal.getSummary();
        const auto key = "pedal" + juce::String ((int) p + 1) + ".";

        // Every message, in order and unaltered, must be the image's message at the same place.
        int firstMismatch = -1;

        for (int i = 0; i < messages.size() && firstMismatch < 0; ++i)
            if ((std::size_t) i >= h.image.size() || messages[i].bytes != h.image[(std::size_t) i])
                firstMismatch = i;

        std::cout << key << "name: " << h.options.pedalNames[(int) p] << "\n"
                  << key << "received: " << messages.size() << "\n"
                  << key << "matches-image: " << (firstMismatch < 0 ? "yes" : "no") << "\n"
                  << key << "first-mismatch: " << firstMismatch << "\n"
                  << key << "image-complete: " << (summary.imageComplete ? "yes" : "no") << "\n"
                  << key << "pacing-violations: " << summary.pacingViolations << "\n"
                  << key << "faults: " << summary.faults << "\n"
                  << key << "gap-min-ms: " << summary.gapMinMs << "\n"
                  << key << "gap-median-ms: " << summary.gapMedianMs << "\n"
                  << key << "transfer-ms: " << summary.transferMs << "\n";
    }

    std::cout << std::flush;
}

void printPedalCounts (const Host& h, const char* suffix)
{
    for (std::size_t p = 0; p < h.pedals.size(); ++p)
        std::cout << "pedal" << (int) p + 1 << "." << suffix << ": " << h.pedals[p]->pedal.getMessages().size() << "\n";

    std::cout << std::flush;
}

} // namespace

int main (int argc, char* argv[])
{
    Host h;

    if (! parseOptions (argc, argv, h.options))
    {
        std::cerr << "program_host: unknown option; see the comment at the top of ProgramHost.cpp" << std::endl;
        return 2;
    }

    host = &h;

    // Whether the engine's thread still existed when the link closed its output on the message thread
    // (at the application's end).
    h.linkPorts.onOutputClosing = [&h]
    {
        if (juce::MessageManager::existsAndIsCurrentThread() && engineThreadStillRunning())
            ++h.closesWithEngineRunning;
    };

    const auto imageCount = (int) h.image.size();

    for (int p = 0; p < h.options.pedalNames.size(); ++p)
    {
        virtual_pedal::VirtualPedal::Options pedalOptions;
        pedalOptions.name = h.options.pedalNames[p];
        pedalOptions.flashTimeMs = h.options.flashMs;
        pedalOptions.wrongModelId = h.options.wrongModel;
        pedalOptions.garbageReplies = h.options.garbage;

        if (p == 0 && h.options.vanishAfter.isNotEmpty())
            pedalOptions.vanishAfterMessages = h.options.vanishAfter == "last" ? imageCount
                                                                               : h.options.vanishAfter.getIntValue();

        h.pedals.push_back (std::make_unique<Pedal> (h.system, pedalOptions));
        auto& pedal = *h.pedals.back();

        if (p == 0)
        {
            const auto& o = h.options;

            // Counted on the in-memory service's thread, the only one that delivers to the pedal.
            pedal.ports.afterReceive = [&o, &pedal] (const juce::MidiMessage&)
            {
                const auto count = ++pedal.received;

                if (count == 1)
                    std::cout << "update-started" << std::endl;

                // To the process, not to this thread, as a terminal sends it: the system picks the thread.
                if (count == o.interruptAt)
                    ::kill (::getpid(), SIGINT);

                if ((count == o.closeAt || count == o.quitAt) && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
                    juce::MessageManager::callAsync ([close = count == o.closeAt]
                    {
                        auto* app = dynamic_cast<HostApplication*> (juce::JUCEApplication::getInstance());

                        if (app != nullptr && close)
                            app->pressClose();
                        else if (app != nullptr)
                            app->systemRequestedQuit();
                    });
            };
        }

        pedal.pedal.start();

        if (p == 0 && h.options.refuseOutput)
            h.system.refuseOpening (pedal.memoryPorts.getHostOutputIdentifier());
    }

    std::cout << "image-messages: " << imageCount << std::endl;

    // The framework sees the program's own arguments only, exactly as the program would get them.
    std::vector<const char*> programArgv { argv[0] };

    for (auto& a : h.options.programArguments)
        programArgv.push_back (a.c_str());

    programArgv.push_back (nullptr);

    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return new HostApplication(); };
    const auto exitCode = juce::JUCEApplicationBase::main ((int) programArgv.size() - 1, programArgv.data());

    // The application is gone: whatever the engine did has ended. Anything arriving now would come
    // from a thread that outlived it.
    printPedals (h);
    const auto closings = h.linkPorts.getClosings();
    std::cout << "link-sends: " << h.linkPorts.getSendCount() << "\n"
              << "link-failed-sends: " << h.linkPorts.getFailedSendCount() << "\n"
              << "link-sends-after-first-failure: " << h.linkPorts.getSendsAfterFirstFailure() << "\n"
              << "link-closed-at-exit: " << std::count_if (closings.begin(), closings.end(), [] (auto& c) { return c.onMessageThread; }) << "\n"
              << "engine-running-at-link-close: " << h.closesWithEngineRunning.load() << "\n"
              << "engine-running-after-exit: " << (engineThreadExists() ? "yes" : "no") << std::endl;

    juce::Thread::sleep (300);
    printPedalCounts (h, "received-after-exit");

    // Channel or system bytes, from the search, the update or the ports' closing: a pedal in boot mode
    // must get none.
    for (std::size_t p = 0; p < h.pedals.size(); ++p)
        std::cout << "pedal" << (int) p + 1 << ".bytes-outside-sysex: " << h.pedals[p]->pedal.getSummary().bytesOutsideSysEx << "\n";

    std::cout << std::flush;

    for (auto& pedal : h.pedals)
        pedal->pedal.stop();

    host = nullptr;
    return exitCode;
}
