// The program as a whole, started as a child process. Faults and the other endings are rows of the
// fault matrix (FaultMatrixTest.cpp); here are the user's own run and the start without a screen.

#include "app/Application.h"
#include "program/ChildProcess.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <sstream>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace program_test
{
namespace
{

/** Whether an X server listens on ":0", where the framework goes when DISPLAY is not set. */
bool xServerAnswersOnDisplayZero()
{
    const auto fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, "/tmp/.X11-unix/X0", sizeof (address.sun_path) - 1);
    const auto answers = ::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
    ::close (fd);
    return answers;
}

TEST (Program, InteractiveUpdateFromTheButton)
{
    ChildProcess host;
    std::vector<std::string> arguments { hostProgram(), "--click-update", "--close-when-done" };
    addOwnInstance (arguments);
    host.start (arguments);
    const auto o = host.finish (120000);
    SCOPED_TRACE (o.out);

    ASSERT_TRUE (o.finished);
    EXPECT_EQ (o["product"], std::string ("This software updater will update your Zarmin3 firmware to version ") + FIRMWARE_VERSION_TEXT);
    EXPECT_EQ (o["device"], "Device: Zarmin3 Boot");

    // The button was enabled once the pedal in boot mode was shown, and the click started the update.
    EXPECT_EQ (o["clicked-update"], "yes");
    EXPECT_EQ (o["status"], "Status: Firmware upgrade successful");
    EXPECT_EQ (o["update-button"], "disabled");

    // The framework ran the loop: it counted the program as started, which its Windows accessibility
    // needs before it answers a screen reader.
    EXPECT_EQ (o["starting-up-while-running"], "no");

    // It stayed open after the success until the window was closed, then ended with 0.
    EXPECT_EQ (o["host-closed"], "yes");
    EXPECT_EQ (o.exitCode, 0);

    EXPECT_EQ (o["pedal1.received"], o["image-messages"]);
    EXPECT_EQ (o["pedal1.matches-image"], "yes");
    EXPECT_EQ (o["pedal1.image-complete"], "yes");
    EXPECT_EQ (o["pedal1.faults"], "0");
    EXPECT_EQ (o["pedal1.bytes-outside-sysex"], "0");
    // 50 ms after each data message, from the image's first message to its last.
    EXPECT_GE (std::stod (o["pedal1.transfer-ms"]), (std::stoi (o["image-messages"]) - 2) * 50.0 - 20);
}

// Without a screen the framework cannot place the window. The program says so in one line and ends as
// a failure in either mode, whether DISPLAY is missing or names a server that cannot be opened. (With
// DISPLAY missing the framework tries ":0": that case holds only where no server answers there.)
TEST (Program, WithoutADisplayOneLineAndExitCodeMinusOne)
{
    std::vector<const char*> displays { ":4093" };

    if (! xServerAnswersOnDisplayZero())
        displays.push_back ("");

    for (const auto* display : displays)
    {
        for (const auto* mode : { "", "--autoupdate" })
        {
            SCOPED_TRACE (std::string ("DISPLAY=\"") + display + "\" mode \"" + mode + "\"");

            std::vector<std::string> arguments { updaterProgram() };

            if (*mode != 0)
                arguments.push_back (mode);

            ChildProcess updater;
            updater.start (arguments, display);
            const auto o = updater.finish (20000);

            ASSERT_TRUE (o.finished);
            EXPECT_EQ (o.exitCode, -1);
            EXPECT_EQ (o.out, "");
            EXPECT_EQ (o.programErrorLines(), std::vector<std::string> { Application::noDisplayMessage });
        }
    }
}

// The option as shells and launchers pass it, in any case: the run is automatic, and with no pedal here
// it ends by itself, as a failure, and says why. Blanks kept inside the argument (quoted with it) make
// another argument: that run is interactive and waits for the user.
TEST (Program, AutomaticModeFromTheOptionAsItIsPassed)
{
    const std::pair<const char*, bool> cases[] = {
        { "--AutoUpdate", true }, { "--AUTOUPDATE", true }, { " --autoupdate ", false }, { "--autoupdate\t", false },
    };

    for (const auto& [option, automatic] : cases)
    {
        SCOPED_TRACE (std::string ("argument \"") + option + "\"");

        ChildProcess updater;
        updater.start ({ updaterProgram(), option });
        const auto o = updater.finish (automatic ? 60000 : 5000);

        if (! automatic)
        {
            EXPECT_FALSE (o.finished) << "an interactive run ended by itself with " << o.exitCode;
            continue;
        }

        ASSERT_TRUE (o.finished);
        EXPECT_EQ (o.exitCode, -1);
        ASSERT_FALSE (o.programErrorLines().empty());
        EXPECT_EQ (o.programErrorLines().back(), "Device: Not found");
    }
}

} // namespace
} // namespace program_test

namespace program_test
{
namespace
{

/** What a shell command printed, without the last line feed. */
std::string commandOutput (const std::string& command)
{
    std::string result;

    if (auto* pipe = ::popen (command.c_str(), "r"))
    {
        char buffer[512];
        while (std::fgets (buffer, sizeof (buffer), pipe) != nullptr)
            result += buffer;
        ::pclose (pipe);
    }

    while (! result.empty() && result.back() == '\n')
        result.pop_back();

    return result;
}

/** The X windows of this process with exactly this title, as the X server lists them now. */
std::vector<std::string> windowsOf (pid_t pid, const std::string& title)
{
    std::vector<std::string> ids;
    std::istringstream lines (commandOutput ("xdotool search --pid " + std::to_string (pid) + " --name '^" + title + "$' 2>/dev/null"));

    for (std::string id; std::getline (lines, id);)
        if (! id.empty())
            ids.push_back (id);

    return ids;
}

/** Waits until this process shows a window with this title and every such window carries the class and
    the icon (the framework replaces a window's first native peer as the native title bar comes on, and
    the one it drops never got them); returns the windows, or the last set seen when the time ran out. */
std::vector<std::string> settledWindowsOf (pid_t pid, const std::string& title,
                                           const std::function<bool (const std::string&)>& carries, int timeoutMs = 10000)
{
    std::vector<std::string> ids;

    for (int i = 0; i < timeoutMs / 50; ++i)
    {
        ids = windowsOf (pid, title);

        if (! ids.empty() && std::all_of (ids.begin(), ids.end(), carries))
            break;

        ::usleep (50 * 1000);
    }

    return ids;
}

std::string desktopEntryValue (const std::string& key)
{
    std::ifstream in (DESKTOP_ENTRY);
    std::string line;

    while (std::getline (in, line))
        if (line.rfind (key + "=", 0) == 0)
            return line.substr (key.size() + 1);

    return "<no " + key + " in the desktop entry>";
}

// Docks and task bars match a window to its desktop entry by the window's class and show the icon the
// window carries: both windows carry the class the entry names, and the program's icon.
TEST (Program, WindowsCarryTheDesktopEntrysClassAndTheIcon)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display; run under xvfb-run";

    const auto wmClass = desktopEntryValue ("StartupWMClass");
    const auto expectedClass = "\"" + wmClass + "\", \"" + wmClass + "\"";

    auto wmClassOf = [] (const std::string& window) { return commandOutput ("xprop -id " + window + " -notype WM_CLASS"); };
    auto iconOf = [] (const std::string& window) { return commandOutput ("xprop -id " + window + " -notype _NET_WM_ICON"); };
    auto carries = [&] (const std::string& window)
    {
        return wmClassOf (window) == "WM_CLASS = " + expectedClass && iconOf (window).rfind ("_NET_WM_ICON = \tIcon (64 x 64):", 0) == 0;
    };

    ChildProcess updater;
    updater.start ({ updaterProgram() });

    const auto mainWindows = settledWindowsOf (updater.processId(), "Firmware Updater", carries);
    ASSERT_FALSE (mainWindows.empty());

    std::vector<std::string> helpWindows;
    ASSERT_TRUE (clickHelpUntilShown (mainWindows.back(), nullptr, [&]
    {
        helpWindows = settledWindowsOf (updater.processId(), "Firmware Update Help", carries, 5000);
        return ! helpWindows.empty();
    }));

    for (const auto& windows : { mainWindows, helpWindows })
        for (const auto& window : windows)
        {
            SCOPED_TRACE ("window " + window);
            EXPECT_EQ (wmClassOf (window), "WM_CLASS = " + expectedClass);
            EXPECT_EQ (iconOf (window).rfind ("_NET_WM_ICON = \tIcon (64 x 64):", 0), 0u);
        }
}

} // namespace
} // namespace program_test
