// The program as a whole, started as a child process. Faults and the other endings are rows of the
// fault matrix (FaultMatrixTest.cpp); here are the user's own run and the start without a screen.

#include "app/Application.h"
#include "program/ChildProcess.h"

#include <gtest/gtest.h>
#include <cstring>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace program_test
{
namespace
{

/** stderr without the framework's own debug-build lines (its version banner and X error reports). */
std::vector<std::string> programLines (const std::string& err)
{
    std::vector<std::string> lines;
    std::istringstream in (err);
    std::string line;

    while (std::getline (in, line))
        if (line.rfind ("JUCE v", 0) != 0 && line.rfind ("ERROR: X returned", 0) != 0)
            lines.push_back (line);

    return lines;
}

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
    EXPECT_EQ (o["product"], "This software updater will update your Zarmin3 firmware to version 1.4.08");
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
    EXPECT_GE (std::stod (o["pedal1.transfer-ms"]), 630 * 50.0 - 20);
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
            EXPECT_EQ (programLines (o.err), std::vector<std::string> { Application::noDisplayMessage });
        }
    }
}

} // namespace
} // namespace program_test
