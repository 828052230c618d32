// Faults of the pedal and of its ports, one row each, through the whole program: the real application,
// MIDI link and update engine, the link's ports held in memory, a virtual pedal behind them. Two faults
// live only in protocol variants that the program does not use (it treats the pedal as a legacy device);
// those rows run the same components, but for the window, in this process with the engine set to that
// variant.

#include "app/Application.h"
#include "program/ChildProcess.h"
#include "program/EngineRun.h"
#include "model/Firmware.h"
#include "pedal/SysExFormat.h"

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

/** One fault and the outcome it must have. Built by naming each field that differs from a pedal in boot
    mode that takes the whole image and leaves the program with exit code 0. */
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
    int receivedMin = all, receivedMax = all;   // what the (first) pedal received
    int svnRequests = -1;                       // SVN number requests the pedal got (engine rows); -1: any
    bool hostClosed = false;                    // the program stayed open until the window was closed

    // During the update, a second instance of the shipped program is started, in automatic mode or not.
    bool secondInstance = false;
    bool secondAutomatic = false;

    Row options (std::vector<std::string> o) const { auto r = *this; r.hostOptions = std::move (o); return r; }
    Row shows (std::string s) const { auto r = *this; r.status = std::move (s); return r; }
    Row showsDevice (std::string d) const { auto r = *this; r.device = std::move (d); return r; }
    Row exits (int code) const { auto r = *this; r.exitCode = code; return r; }
    Row receives (int n) const { return receives (n, n); }
    Row receives (int min, int max) const { auto r = *this; r.receivedMin = min; r.receivedMax = max; return r; }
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

    // The engine's variant and the pedal's faults in it.
    Row numericExtended() const { auto r = *this; r.engine.numericSvnNumber = r.engine.extendedRequests = true; return r; }
    Row svnAnswersLost() const { auto r = *this; r.engine.svnAnswersLost = true; return r; }
    Row answersAsAnotherModel() const { auto r = *this; r.engine.wrongModelId = true; return r; }
    Row asksForTheNumber (int times) const { auto r = *this; r.svnRequests = times; return r; }
    Row latePackageDone (int which) const { auto r = *this; r.engine.latePackageDone = which; return r; }
};

Row program (std::string name)
{
    Row r;
    r.name = std::move (name);
    return r;
}

// The engine rows are interactive: the controller never closes, so the run can be watched to its end.
Row engine (std::string name)
{
    auto r = program (std::move (name));
    r.runs = Runs::engine;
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

/** The messages of the image that the build put in. */
int imageMessageCount()
{
    FirmwareClass image;
    return (int) pedal::splitImage (image.getData(), (size_t) image.getSize()).size();
}

const auto notFound = "Device: Not found";
const auto lastDataMessage = imageMessageCount() - 1;

const std::vector<Row> rows {
    // The second start does nothing: with --autoupdate it tells its caller so, by -1 and one line.
    program ("BootPedalWithASecondInstanceStarted").shows (success).withSecondInstance (true),
    program ("BootPedalWithASecondInstanceStarted").shows (success).withSecondInstance (false),

    program ("NoPedal").options ({ "--no-pedal" }).showsDevice (notFound).exits (-1).receives (0),
    program ("NoPedal").options ({ "--no-pedal", "--close-after", "1500" }).showsDevice (notFound).receives (0)
        .interactively().closedByHost(),

    // The link takes only a port pair whose name holds "boot": any other pedal is not found at all.
    program ("NameWithoutBoot").options ({ "--pedal", "Zarmin3" }).showsDevice (notFound).exits (-1).receives (0),
    program ("NameWithoutBoot").options ({ "--pedal", "Zarmin3", "--close-after", "1500" }).showsDevice (notFound)
        .receives (0).closedByHost().interactively(),

    program ("TwoPedalsTheFirstInThePortListWins").options ({ "--pedal", "Zarmin3 Boot", "--pedal", "Zarmin3 Boot 2" })
        .shows (success),

    program ("OutputFailsToOpen").options ({ "--refuse-output" }).shows (failure).exits (-1).receives (0),
    program ("OutputFailsToOpen").options ({ "--refuse-output", "--click-update", "--close-when-done" })
        .shows (failure).exits (-1).receives (0).interactively().closedByHost(),

    // The start message is the first; the data messages follow.
    program ("VanishesAtTheFirstDataMessage").options ({ "--vanish-after", "2" }).shows (failure).exits (-1).receives (2),
    program ("VanishesAtThe300thDataMessage").options ({ "--vanish-after", "301" }).shows (failure).exits (-1).receives (301),
    program ("VanishesAtTheLastDataMessage").options ({ "--vanish-after", std::to_string (lastDataMessage) })
        .shows (failure).exits (-1).receives (lastDataMessage),

    // The pedal restarts after the end message by design: the update has succeeded.
    program ("VanishesRightAfterTheEndMessage").options ({ "--vanish-after", "last" }).shows (success),

    // The one reply of the transfer (erase done, to the start message) is not the pedal's: ignored. The
    // program treats the pedal as a legacy device and reads no reply, so these rows show only that such
    // replies do no harm; the engine row below shows that another model's reply is not taken as the
    // pedal's.
    program ("ForeignModelReplies").options ({ "--wrong-model" }).shows (success),
    program ("GarbageReplies").options ({ "--garbage" }).shows (success),

    // Closed while sending: unattended, that is a failure; at the window, the code decided so far. The
    // engine, which goes on sending through the 200 ms pause at shutdown, stops before the link goes.
    // The upper bound only says that the close ended the transfer.
    program ("WindowClosedAtMessage100").options ({ "--close-at", "100" }).shows (updating).exits (-1)
        .receives (100, 150).closedByHost(),
    program ("WindowClosedAtMessage100").options ({ "--click-update", "--close-at", "100" }).shows (updating)
        .receives (100, 150).closedByHost().interactively(),

    // Ended by the framework without a close request, which the controller never sees: Ctrl+C on Linux,
    // the end of the session on Windows. Unattended, that is a failure too.
    program ("InterruptedAtMessage100").options ({ "--interrupt-at", "100" }).shows (updating).exits (-1)
        .receives (100, 150),
    program ("SystemQuitAtMessage100").options ({ "--quit-at", "100" }).shows (updating).exits (-1)
        .receives (100, 150),

    // With acknowledged transfer the engine waits for erase-done after the start message; another
    // model's erase-done is not the pedal's, so the wait runs out and nothing follows the start message.
    engine ("ForeignModelRepliesAcknowledged").answersAsAnotherModel().shows (failure).exits (-1).receives (1)
        .asksForTheNumber (0),

    // The pedal answers the query with the image's own number: the first answer ends the update. Silent,
    // it is asked the engine's five times and the update fails.
    engine ("AnswersTheSvnQuery").shows (success).asksForTheNumber (1),
    engine ("SilentToTheSvnQuery").svnAnswersLost().shows (failure).exits (-1).asksForTheNumber (5),

    // In the numeric variant no answer can ever succeed: the engine reports the pedal's number as decimal
    // text ("1211"), while the controller compares it with the model's version text ("1.4.08"). An
    // answer only brings the controller's repetitions (five more requests) before the same failure; so
    // here the count of requests is what tells an answering pedal from a silent one.
    engine ("AnswersTheSvnQueryNumericExtended").numericExtended().shows (failure).exits (-1).asksForTheNumber (6),
    engine ("SilentToTheSvnQueryNumericExtended").numericExtended().svnAnswersLost().shows (failure).exits (-1)
        .asksForTheNumber (5),
    engine ("PackageDoneLate").latePackageDone (10).shows (failure).exits (-1).receives (11),
};

class FaultMatrix : public ::testing::TestWithParam<Row>
{
};

Outcome runProgram (const Row& row, Outcome& second)
{
    std::vector<std::string> arguments { hostProgram() };
    arguments.insert (arguments.end(), row.hostOptions.begin(), row.hostOptions.end());

    // The second instance must find the host holding the program's own lock.
    if (! row.secondInstance)
        addOwnInstance (arguments);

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

    if (row.svnRequests >= 0)
    {
        EXPECT_EQ (toInt (o["pedal1.svn-requests"]), row.svnRequests);
    }

    // Nothing but SysEx reached any pedal, up to a while after the program had gone.
    for (const auto* pedal : { "pedal1", "pedal2" })
    {
        if (o.values().count (std::string (pedal) + ".received") != 0)
        {
            EXPECT_EQ (o[std::string (pedal) + ".bytes-outside-sysex"], "0") << pedal;
        }
    }

    // Success is claimed only for an image that arrived whole.
    if (o["status"] == success)
    {
        EXPECT_EQ (o["pedal1.image-complete"], "yes");
    }

    if (row.runs == Runs::program)
    {
        EXPECT_EQ (o["product"], std::string ("This software updater will update your Zarmin3 firmware to version ") + FIRMWARE_VERSION_TEXT);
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
        // interactive), so a pause after each data message from the image's first message to its last.
        if (o["pedal1.image-complete"] == "yes")
        {
            const auto pace = row.interactive ? 50.0 : 40.0;
            EXPECT_GE (toDouble (o["pedal1.transfer-ms"]), (imageMessages - 2) * pace - 20);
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
