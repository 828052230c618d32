// The program as a whole, started as a child process. Faults and the other endings are rows of the
// fault matrix (FaultMatrixTest.cpp); here are the user's own run and the start without a screen.

#include "app/Application.h"
#include "program/ChildProcess.h"

#include <gtest/gtest.h>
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
    host.start ({ hostProgram(), "--click-update", "--close-when-done" });
    const auto o = host.finish (120000);
    SCOPED_TRACE (o.out);

    ASSERT_TRUE (o.finished);
    EXPECT_EQ (o["product"], std::string ("This software updater will update your Zarmin3 firmware to version ") + FIRMWARE_VERSION_TEXT);
    EXPECT_EQ (o["device"], "Device: Zarmin3 Boot");

    // The button was enabled once the pedal in boot mode was shown, and the click started the update.
    EXPECT_EQ (o["clicked-update"], "yes");
    EXPECT_EQ (o["status"], "Status: Firmware upgrade successful");
    EXPECT_EQ (o["update-button"], "disabled");

    // It stayed open after the success until the window was closed, then ended with 0.
    EXPECT_EQ (o["host-closed"], "yes");
    EXPECT_EQ (o.exitCode, 0);

    EXPECT_EQ (o["pedal1.received"], o["image-messages"]);
    EXPECT_EQ (o["pedal1.matches-image"], "yes");
    EXPECT_EQ (o["pedal1.image-complete"], "yes");
    EXPECT_EQ (o["pedal1.faults"], "0");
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

/** The X window of this process with exactly this title, waited for; empty when none came. */
std::string windowOf (pid_t pid, const std::string& title)
{
    const auto command = "xdotool search --pid " + std::to_string (pid) + " --name '^" + title + "$' 2>/dev/null | head -n 1";

    for (int i = 0; i < 200; ++i)
    {
        if (auto id = commandOutput (command); ! id.empty())
            return id;

        ::usleep (50 * 1000);
    }

    return {};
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

    ChildProcess updater;
    updater.start ({ updaterProgram() });

    const auto mainWindow = windowOf (updater.processId(), "Firmware Updater");
    ASSERT_FALSE (mainWindow.empty());

    // The Help button sits at the panel's top right.
    commandOutput ("xdotool mousemove --window " + mainWindow + " 593 17 click 1");
    const auto helpWindow = windowOf (updater.processId(), "Firmware Update Help");
    ASSERT_FALSE (helpWindow.empty());

    for (const auto& window : { mainWindow, helpWindow })
    {
        SCOPED_TRACE ("window " + window);
        EXPECT_EQ (commandOutput ("xprop -id " + window + " -notype WM_CLASS"), "WM_CLASS = " + expectedClass);
        EXPECT_EQ (commandOutput ("xprop -id " + window + " -notype _NET_WM_ICON").rfind ("_NET_WM_ICON = \tIcon (64 x 64):", 0), 0u);
    }
}

} // namespace
} // namespace program_test
