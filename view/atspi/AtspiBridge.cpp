#include "view/atspi/AtspiBridge.h"

#include "view/atspi/AtspiBusGuard.h"

#include <atk-bridge.h>
#include <atk/atk.h>
#include <atspi/atspi.h>
#include <glib.h>

#include <mutex>

#include <malloc.h>
#include <poll.h>

namespace view::atspi
{

namespace
{
    // The one running bridge: ATK asks for its root without any context.
    AtspiBridge* running = nullptr;

    // How often the tree is compared with what was told, for what the framework changes by itself, and
    // the longest GLib's timeouts wait for their turn.
    constexpr int pollIntervalMs = 100;

    // The most GLib dispatches in one go: a flood of requests from a client cannot hold the window.
    constexpr int dispatchesPerPump = 16;

    /** Whether a D-Bus session is known, where the accessibility bus is found: without one the adaptor
        would only fail, or have libdbus start a session bus of its own (autolaunch). */
    bool sessionBusKnown()
    {
        const auto set = [] (const char* name) { auto* v = std::getenv (name); return v != nullptr && *v != 0; };

        if (set ("DBUS_SESSION_BUS_ADDRESS") || set ("AT_SPI_BUS_ADDRESS"))
            return true;

        // libdbus's own default: the user's bus in the runtime folder (systemd user sessions).
        auto* runtime = std::getenv ("XDG_RUNTIME_DIR");
        return runtime != nullptr && *runtime != 0 && juce::File (juce::String (runtime) + "/bus").exists();
    }

    AtkObject* runningRoot()
    {
        return running != nullptr ? running->rootObject() : nullptr;
    }

    // The libraries under the bridge (GLib, ATK, libatk-bridge, libatspi) log their troubles to stderr,
    // where a caller of the automatic mode reads the program's own lines alone: once a bridge has been
    // made, they are dropped. GLib takes one writer per process, so it is installed once.
    GLogWriterOutput dropLogLine (GLogLevelFlags, const GLogField*, gsize, gpointer)
    {
        return G_LOG_WRITER_HANDLED;
    }

    void silenceLibraries()
    {
        static std::once_flag once;
        std::call_once (once, [] { g_log_set_writer_func (dropLogLine, nullptr, nullptr); });
    }
} // namespace

void noteListenersAdded()
{
    if (running != nullptr)
        running->clientArrived = true;
}

namespace
{

    template <typename Container>
    bool contains (const Container& c, const typename Container::value_type& v)
    {
        return std::find (c.begin(), c.end(), v) != c.end();
    }
} // namespace

//==============================================================================
std::unique_ptr<AtspiBridge> AtspiBridge::startIfWanted()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // atk_bridge_adaptor_init reads NO_AT_BRIDGE as well; read here, nothing at all is started.
    if (auto* off = std::getenv ("NO_AT_BRIDGE"); off != nullptr && std::atoi (off) == 1)
        return nullptr;

    if (running != nullptr || ! sessionBusKnown())
        return nullptr;

    silenceLibraries();
    std::unique_ptr<AtspiBridge> bridge (new AtspiBridge());
    running = bridge.get();
    installAtkRoot (runningRoot, noteListenersAdded);

    // The adaptor's first exchanges with the buses are synchronous, on this thread: it starts once a
    // probe on a thread of its own has seen the buses answer, and the window never waits for them.
    bridge->probe = std::make_unique<AtspiBusProbe>();
    bridge->startTimer (pollIntervalMs);
    return bridge;
}

void AtspiBridge::startAdaptorOnceProbed()
{
    if (probe == nullptr || ! probe->finished())
        return;

    const auto answered = probe->answered();
    probe.reset();

    // Finds the accessibility bus again (as the probe just did), connects and schedules the
    // application's registration on GLib's default context. Every later exchange is asynchronous.
    if (! answered || atk_bridge_adaptor_init (nullptr, nullptr) != 0)
    {
        stopTimer();
        return;
    }

    // The adaptor outlives the bridge (its cleanup is never called), and so does the guard at its door.
    guardConnection (atspi_get_a11y_bus());
    adaptorStarted = true;
    juce::Desktop::getInstance().addFocusChangeListener (this);
    pumpGLib();
    refresh();
}

AtspiBridge* AtspiBridge::getRunning()
{
    return running;
}

AtspiBridge::AtspiBridge() : tree (std::make_unique<AtkTree>()) {}

AtspiBridge::~AtspiBridge()
{
    JUCE_ASSERT_MESSAGE_THREAD
    stopTimer();
    probe.reset();
    juce::Desktop::getInstance().removeFocusChangeListener (this);

    // The windows are told as gone and every object is let go while the adaptor still lives; one round of
    // GLib sends what that queued. atk_bridge_adaptor_cleanup() is never called: libatk-bridge 2.56 leaves
    // weak references to our objects after it, which crash the process (docs/testing.md, screen readers).
    if (tree != nullptr)
        tree->tellWindowsGone();

    tree.reset();
    running = nullptr;
    g_main_context_iteration (nullptr, FALSE);

    for (const auto& [fd, events] : watched)
        juce::LinuxEventLoop::unregisterFdCallback (fd);

    watched.clear();
}

//==============================================================================
AtkObject* AtspiBridge::rootObject()
{
    return tree != nullptr ? tree->rootObject() : nullptr;
}

//==============================================================================
void AtspiBridge::componentChanged (juce::Component&)
{
    if (adaptorStarted)
        refresh();
}

void AtspiBridge::globalFocusChanged (juce::Component*)
{
    refresh();
}

void AtspiBridge::timerCallback()
{
    if (! adaptorStarted)
        return startAdaptorOnceProbed();

    pumpGLib();
    refresh();
}

void AtspiBridge::announce (const juce::String& text)
{
    if (! adaptorStarted)
        return;

    if (tree != nullptr)
        tree->announce (text);

    pumpGLib();
}

void AtspiBridge::refresh()
{
    if (tree != nullptr)
        tree->refresh();
}

void AtspiBridge::retellActiveWindow()
{
    if (tree != nullptr)
        tree->retellActiveWindow();
}

//==============================================================================
// One round of GLib's main context, as g_main_context_iteration does it, but never waiting: the
// framework's loop does the waiting, on the descriptors that GLib asks to have watched.
void AtspiBridge::pumpGLib()
{
    if (pumping)
        return;

    const juce::ScopedValueSetter<bool> inPump (pumping, true);
    auto* context = g_main_context_default();

    if (! g_main_context_acquire (context))
        return;

    std::vector<GPollFD> fds (8);
    gint count = 0, timeout = -1;

    for (int round = 0; round < dispatchesPerPump; ++round)
    {
        gint priority = 0;
        g_main_context_prepare (context, &priority);

        for (;;)
        {
            count = g_main_context_query (context, priority, &timeout, fds.data(), (gint) fds.size());

            if ((size_t) count <= fds.size())
                break;

            fds.resize ((size_t) count);
        }

        g_poll (fds.data(), (guint) count, 0);

        if (! g_main_context_check (context, priority, fds.data(), count))
            break;

        g_main_context_dispatch (context);
    }

    g_main_context_release (context);

    if (refusedHeavyRequest())
        malloc_trim (0);

    if (std::exchange (clientArrived, false))
        retellActiveWindow();

    // GLib may list one descriptor several times, once per interest (libdbus watches reading and
    // writing apart): the framework's loop takes one callback per descriptor, with all of them.
    std::map<int, short> interests;

    for (gint i = 0; i < count; ++i)
        interests[fds[(size_t) i].fd] |= (short) fds[(size_t) i].events;

    const std::vector<std::pair<int, short>> wanted (interests.begin(), interests.end());

    watchDescriptors (wanted);

    startTimer (timeout >= 0 ? juce::jlimit (1, pollIntervalMs, (int) timeout) : pollIntervalMs);
}

// The framework's loop calls back whenever a watched descriptor has anything to report, hang-ups
// included. A descriptor whose peer has hung up, and that GLib still lists, would call back for ever:
// it is dropped for good, so that a bus that vanishes cannot keep the message thread busy.
void AtspiBridge::watchDescriptors (const std::vector<std::pair<int, short>>& wanted)
{
    for (auto it = watched.begin(); it != watched.end();)
    {
        const auto still = std::find (wanted.begin(), wanted.end(), std::make_pair (it->first, it->second)) != wanted.end();

        if (! still)
            juce::LinuxEventLoop::unregisterFdCallback (it->first);

        it = still ? std::next (it) : watched.erase (it);
    }

    // A number that GLib no longer lists may come back as another descriptor.
    hungUp.erase (std::remove_if (hungUp.begin(), hungUp.end(), [&wanted] (int fd)
    {
        return std::none_of (wanted.begin(), wanted.end(), [fd] (const auto& w) { return w.first == fd; });
    }), hungUp.end());

    for (const auto& [fd, events] : wanted)
    {
        if (watched.count (fd) != 0 || contains (hungUp, fd) || events == 0)
            continue;

        pollfd hangUp { fd, events, 0 };

        if (::poll (&hangUp, 1, 0) > 0 && (hangUp.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
        {
            hungUp.push_back (fd);
            continue;
        }

        watched[fd] = events;
        juce::LinuxEventLoop::registerFdCallback (fd, [this] (int) { pumpGLib(); refresh(); }, events);
    }
}

} // namespace view::atspi
