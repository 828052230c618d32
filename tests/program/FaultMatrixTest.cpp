// Faults of the pedal and of its ports, one row each, through the whole program: the real application,
// MIDI link and update engine, the link's ports held in memory, a virtual pedal behind them. Two faults
// live only in protocol variants that the program does not use (it treats the pedal as a legacy device);
// those rows run the same components, but for the window, in this process with the engine set to that
// variant.

#include "app/Application.h"
#include "program/ChildProcess.h"
#include "program/EngineRun.h"

#include <gtest/gtest.h>

namespace program_test
{
namespace
{

const std::string success = "Status: Firmware upgrade successful";
const std::string failure = "Status: Firmware upgrade failed. Please try again by closing FW Updater and then rerun";
const std::string updating = "Status: Updating to new FW";
const std::string bootPedal = "Device: Zarmin3 Boot";

constexpr int all = -1;     // every message of the image

enum class Runs { program, engine };

struct Row
{
    std::string name;
    Runs runs = Runs::program;
    std::vector<std::string> hostOptions;
    EngineSetup engine {};
    bool interactive = false;

    // The outcome.
    std::string status;
    std::string device = bootPedal;
    int exitCode = 0;
    int receivedMin = 0, receivedMax = 0;   // what the (first) pedal received
    bool hostClosed = false;                // the program stayed open until the window was closed

    // During the update, a second instance of the shipped program is started, in automatic mode or not.
    bool secondInstance = false;
    bool secondAutomatic = false;

    Row interactively() const { auto r = *this; r.interactive = true; r.name += "Interactive"; return r; }
    Row closedByHost() const { auto r = *this; r.hostClosed = true; return r; }
    Row withSecondInstance (bool automatic) const
    {
        auto r = *this;
        r.secondInstance = true;
        r.secondAutomatic = automatic;
        r.name += automatic ? "Automatic" : "Interactive";
        return r;
    }
    Row options (std::vector<std::string> o) const { auto r = *this; r.hostOptions = std::move (o); return r; }
};

Row program (std::string name, std::vector<std::string> options, std::string status, std::string device,
             int exitCode, int receivedMin, int receivedMax)
{
    Row r;
    r.name = std::move (name);
    r.hostOptions = std::move (options);
    r.status = std::move (status);
    r.device = std::move (device);
    r.exitCode = exitCode;
    r.receivedMin = receivedMin;
    r.receivedMax = receivedMax;
    return r;
}

// The engine rows are interactive: the controller never closes, so the run can be watched to its end.
Row engine (std::string name, EngineSetup setup, std::string status, int exitCode, int receivedMin, int receivedMax)
{
    auto r = program (std::move (name), {}, std::move (status), bootPedal, exitCode, receivedMin, receivedMax);
    r.runs = Runs::engine;
    r.engine = setup;
    r.interactive = true;
    return r;
}

std::ostream& operator<< (std::ostream& os, const Row& row) { return os << row.name; }

int toInt (const std::string& text)
{
    try { return std::stoi (text); } catch (...) { return -100000; }
}

double toDouble (const std::string& text)
{
    try { return std::stod (text); } catch (...) { return -100000.0; }
}

const std::vector<Row> rows {
    // The second start does nothing: with --autoupdate it tells its caller so, by -1 and one line.
    program ("BootPedalWithASecondInstanceStarted", {}, success, bootPedal, 0, all, all).withSecondInstance (true),
    program ("BootPedalWithASecondInstanceStarted", {}, success, bootPedal, 0, all, all).withSecondInstance (false),

    program ("NoPedal", { "--no-pedal" }, "", "Device: Not found", -1, 0, 0),
    program ("NoPedal", { "--no-pedal", "--close-after", "1500" }, "", "Device: Not found", 0, 0, 0)
        .interactively().closedByHost(),

    // The link takes only a port pair whose name holds "boot": any other pedal is not found at all.
    program ("NameWithoutBoot", { "--pedal", "Zarmin3" }, "", "Device: Not found", -1, 0, 0),
    program ("NameWithoutBoot", { "--pedal", "Zarmin3", "--close-after", "1500" }, "", "Device: Not found", 0, 0, 0)
        .closedByHost().interactively(),

    program ("TwoPedalsTheFirstInThePortListWins", { "--pedal", "Zarmin3 Boot", "--pedal", "Zarmin3 Boot 2" },
             success, bootPedal, 0, all, all),

    program ("OutputFailsToOpen", { "--refuse-output" }, failure, bootPedal, -1, 0, 0),
    program ("OutputFailsToOpen", { "--refuse-output", "--click-update", "--close-when-done" }, failure, bootPedal, -1, 0, 0)
        .interactively().closedByHost(),

    // The start message is the first; the data messages follow.
    program ("VanishesAtTheFirstDataMessage", { "--vanish-after", "2" }, failure, bootPedal, -1, 2, 2),
    program ("VanishesAtThe300thDataMessage", { "--vanish-after", "301" }, failure, bootPedal, -1, 301, 301),
    program ("VanishesAtTheLastDataMessage", { "--vanish-after", "631" }, failure, bootPedal, -1, 631, 631),

    // The pedal restarts after the end message by design: the update has succeeded.
    program ("VanishesRightAfterTheEndMessage", { "--vanish-after", "last" }, success, bootPedal, 0, all, all),

    // The one reply of the transfer (erase done, to the start message) is not the pedal's: ignored.
    program ("ForeignModelReplies", { "--wrong-model" }, success, bootPedal, 0, all, all),
    program ("GarbageReplies", { "--garbage" }, success, bootPedal, 0, all, all),

    // Closed while sending: unattended, that is a failure; at the window, the code decided so far. The
    // engine, which goes on sending through the 200 ms pause at shutdown, stops before the link goes.
    // The upper bound only says that the close ended the transfer.
    program ("WindowClosedAtMessage100", { "--close-at", "100" }, updating, bootPedal, -1, 100, 150).closedByHost(),
    program ("WindowClosedAtMessage100", { "--click-update", "--close-at", "100" }, updating, bootPedal, 0, 100, 150)
        .closedByHost().interactively(),

    engine ("SilentToTheSvnQuery", { false, false, true, 0 }, failure, -1, all, all),
    engine ("SilentToTheSvnQueryNumericExtended", { true, true, true, 0 }, failure, -1, all, all),
    engine ("PackageDoneLate", { false, false, false, 10 }, failure, -1, 11, 11),
};

class FaultMatrix : public ::testing::TestWithParam<Row>
{
};

Outcome runProgram (const Row& row, Outcome& second)
{
    std::vector<std::string> arguments { hostProgram() };
    arguments.insert (arguments.end(), row.hostOptions.begin(), row.hostOptions.end());

    if (! row.interactive)
    {
        arguments.push_back ("--");
        arguments.push_back ("--autoupdate");
    }

    ChildProcess host;
    host.start (arguments);

    if (row.secondInstance)
    {
        EXPECT_TRUE (host.waitForOutput ("update-started", 20000));

        ChildProcess other;
        if (row.secondAutomatic)
            other.start ({ updaterProgram(), "--autoupdate" });
        else
            other.start ({ updaterProgram() });

        second = other.finish (20000);

        // It ended while the first one was still updating.
        EXPECT_TRUE (host.isRunning());
    }

    return host.finish (120000);
}

TEST_P (FaultMatrix, Outcome)
{
    const auto& row = GetParam();
    Outcome second;
    const auto o = row.runs == Runs::program ? runProgram (row, second) : runEngine (row.engine);

    SCOPED_TRACE ("stdout:\n" + o.out + "stderr (last 2000 bytes):\n" + o.err.substr (o.err.size() > 2000 ? o.err.size() - 2000 : 0));
    ASSERT_TRUE (o.finished);

    // What the user sees and what a caller gets.
    EXPECT_EQ (o["status"], row.status);
    EXPECT_EQ (o["device"], row.device);
    EXPECT_EQ (o.exitCode, row.exitCode);
    EXPECT_EQ (toInt (o["exit-code"]), row.exitCode);

    // What the pedal received: every message the image's own, in order and unaltered; nothing after a
    // failure; nothing once the program (or the engine) has gone.
    const auto imageMessages = toInt (o["image-messages"]);
    const auto received = o.values().count ("pedal1.received") != 0 ? toInt (o["pedal1.received"]) : 0;
    EXPECT_GE (received, row.receivedMin == all ? imageMessages : row.receivedMin);
    EXPECT_LE (received, row.receivedMax == all ? imageMessages : row.receivedMax);

    if (received > 0)
    {
        EXPECT_EQ (o["pedal1.matches-image"], "yes");
        EXPECT_EQ (o["pedal1.faults"], "0");
        EXPECT_EQ (toInt (o["pedal1.received-after-exit"]), received);
    }

    EXPECT_EQ (o["sends-after-failure-shown"], "0");

    // Success is claimed only for an image that arrived whole.
    if (o["status"] == success)
    {
        EXPECT_EQ (o["pedal1.image-complete"], "yes");
    }

    if (row.runs == Runs::program)
    {
        EXPECT_EQ (o["product"], "This software updater will update your Zarmin3 firmware to version 1.4.08");
        EXPECT_EQ (o["update-button"], "disabled");
        EXPECT_EQ (o["host-closed"], row.hostClosed ? "yes" : "no");
        EXPECT_EQ (o["link-sends-after-first-failure"], "0");
        EXPECT_EQ (o["engine-running-at-link-close"], "0");
        EXPECT_EQ (o["engine-running-after-exit"], "no");

        // Any other pedal got nothing.
        if (o.values().count ("pedal2.received") != 0)
        {
            EXPECT_EQ (o["pedal2.received"], "0");
        }

        // A whole transfer keeps its pace: 40 ms after each message but the start message (50 ms when
        // interactive), so 630 pauses from the image's first message to its last.
        if (o["pedal1.image-complete"] == "yes")
        {
            const auto pace = row.interactive ? 50.0 : 40.0;
            EXPECT_GE (toDouble (o["pedal1.transfer-ms"]), 630 * pace - 20);
            EXPECT_GE (toDouble (o["pedal1.gap-median-ms"]), pace - 0.5);
        }
    }

    // An unattended run's log says how it ended, in the window's words; an interactive run says nothing.
    if (row.runs == Runs::program)
    {
        const auto lines = o.programErrorLines();
        const auto statusSays = row.status.size() > std::string ("Status: ").size();
        const auto outcome = row.device + (statusSays ? "; " + row.status : std::string());

        if (row.interactive)
            EXPECT_EQ (lines, std::vector<std::string> {});
        else
            EXPECT_EQ (lines, std::vector<std::string> { outcome });
    }

    if (row.secondInstance)
    {
        EXPECT_TRUE (second.finished);
        EXPECT_EQ (second.out, "");

        if (row.secondAutomatic)
        {
            EXPECT_EQ (second.exitCode, -1);
            EXPECT_EQ (second.programErrorLines(), std::vector<std::string> { Application::alreadyRunningMessage });
        }
        else
        {
            EXPECT_EQ (second.exitCode, 0);
            EXPECT_EQ (second.programErrorLines(), std::vector<std::string> {});
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Rows, FaultMatrix, ::testing::ValuesIn (rows),
                          [] (const ::testing::TestParamInfo<Row>& row) { return row.param.name; });

} // namespace
} // namespace program_test
