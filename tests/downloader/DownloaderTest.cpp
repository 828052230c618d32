#include "downloader/EngineFakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

using namespace engine_test;
using downloader::Downloader;
using message::MessageType;

namespace
{

/** The pedal's answer to the SVN number request: header, the request's command byte, the payload. */
Bytes svnAnswer (std::initializer_list<int> payload)
{
    Bytes b = pedal::deviceHeader (zarminModelId);
    b.add ((juce::uint8) midi::protocol::Command::svnNumberRequest);
    for (auto v : payload)
        b.add ((juce::uint8) v);
    return b;
}

// "1211" as text, packed 8-to-7 (no byte has its top bit set, so the leading byte is 00h).
const Bytes answer1211 = svnAnswer ({ 0x00, '1', '2', '1', '1', 0x00 });
const Bytes answer1212 = svnAnswer ({ 0x00, '1', '2', '1', '2' });
// E8h 03h 00h 00h: 1000 as a little-endian number.
const Bytes answer1000 = svnAnswer ({ 0x40, 0x68, 0x03, 0x00, 0x00 });
// Unpacks to three bytes: too short for a number.
const Bytes answerTooShort = svnAnswer ({ 0x00, 0x01, 0x02, 0x03 });
const Bytes finishReply = svnAnswer ({});
const Bytes silence;

std::vector<int> repeated (int value, int times, std::vector<int> then = {})
{
    std::vector<int> v ((size_t) times, value);
    v.insert (v.end(), then.begin(), then.end());
    return v;
}

/** An engine with a scripted link, the fake clock and a controller that serves the image. */
struct Bench
{
    Bench (const Downloader::Options& flags, bool autoUpdate, Image image)
        : link (&clock), controller (std::move (image))
    {
        auto options = flags;
        options.clock = &clock;
        engine = std::make_unique<Downloader> (&controller, &link, autoUpdate, options);
        controller.engine = engine.get();
    }

    /** The start-up search, which gives the engine its model identifier. */
    void findPedal()
    {
        engine->sendMessage (new message::ModelIdResponse (zarminModelId));
        testing_support::pumpUntil ([this] { return controller.received.size() == 1; });
        findCallsAtStartUp = link.getFindCalls();
    }

    bool update()
    {
        return runUpdate (*engine, controller, [this] { return link.getSendCalls(); });
    }

    FakeClock clock;
    FakeLink link;
    ServingController controller;
    std::unique_ptr<Downloader> engine;
    int findCallsAtStartUp = 0;
};

Downloader::Options modes (bool acknowledged, bool extended, bool numeric, bool legacy)
{
    Downloader::Options o;
    o.acknowledgedTransfer = acknowledged;
    o.extendedRequests = extended;
    o.numericSvnNumber = numeric;
    o.legacyDevice = legacy;
    return o;
}

} // namespace

//==============================================================================
// Whole updates in every mode, through a scripted pedal and the fake clock.

struct RunCase
{
    const char* name;
    Downloader::Options flags;
    int dataMessages;

    // the pedal's script
    int firstFailingSend = 0;
    int findSucceedsFrom = 1;
    int eraseDoneAtPoll = 0;
    double packageDoneAfterMs = -1.0;
    std::vector<Bytes> answers {};

    // what the engine must do
    std::vector<int> statuses {};
    int messagesSent = 0;
    int progressReports = 0;
    std::vector<juce::String> svnNumbers {};
    int finishCommands = 0;
    int svnRequests = 0;
    int findCallsAfterTransfer = 0;
    int endState = Downloader::QuerySvnNumber;
    bool threadEnds = true;
    int retryBudgetLeft = -1; // -1: not checked
};

void PrintTo (const RunCase& c, std::ostream* os)
{
    *os << c.name;
}

class DownloaderRun : public ::testing::TestWithParam<RunCase>
{
};

TEST_P (DownloaderRun, Outcome)
{
    const auto& c = GetParam();
    Bench bench (c.flags, false, testing_support::imageMessages (c.dataMessages));
    bench.link.firstFailingSend = c.firstFailingSend;
    bench.link.findSucceedsFrom = 1; // the start-up search finds the pedal
    bench.link.eraseDoneAtPoll = c.eraseDoneAtPoll;
    bench.link.packageDoneAfterMs = c.packageDoneAfterMs;
    bench.link.answers = c.answers;

    bench.findPedal();
    bench.link.findSucceedsFrom = c.findSucceedsFrom == 0 ? 0 : bench.findCallsAtStartUp + c.findSucceedsFrom;

    ASSERT_TRUE (bench.update());

    const auto& ctl = bench.controller;
    EXPECT_EQ (ctl.statuses(), c.statuses);
    EXPECT_EQ ((int) bench.link.getSent().size(), c.messagesSent);
    EXPECT_EQ ((int) ctl.progress().size(), c.progressReports);
    EXPECT_EQ (ctl.svnNumbers(), c.svnNumbers);
    EXPECT_EQ (bench.link.getFindCalls() - bench.findCallsAtStartUp, c.findCallsAfterTransfer);
    EXPECT_EQ (bench.engine->getState(), c.endState);
    EXPECT_EQ (bench.engine->isThreadRunning(), ! c.threadEnds);

    if (c.retryBudgetLeft >= 0)
    {
        EXPECT_EQ (bench.engine->getRetryBudget(), c.retryBudgetLeft);
    }

    // What was sent is the image's messages, in order and unchanged, up to where the run stopped.
    const auto sent = bench.link.getSent();
    for (size_t i = 0; i < sent.size(); ++i)
        ASSERT_EQ (sent[i].bytes, ctl.image[i]) << "message " << i;

    const auto requests = bench.link.getRequests();
    const auto finish = midi::protocol::finishCommand (zarminModelId);
    const auto svnRequest = midi::protocol::svnNumberRequest (zarminModelId, c.flags.extendedRequests);
    EXPECT_EQ (std::count (requests.begin(), requests.end(), finish), c.finishCommands);
    EXPECT_EQ (std::count (requests.begin(), requests.end(), svnRequest), c.svnRequests);
    EXPECT_EQ ((int) requests.size(), c.finishCommands + c.svnRequests);

    if (c.finishCommands > 0)
    {
        EXPECT_EQ (requests.front(), finish) << "the finish command comes before the SVN number request";
    }

    if (! requests.empty())
    {
        EXPECT_EQ (bench.link.getPollsAsked(), 20);
    }

    // A run that went on past the transfer closed the link before anything else.
    if (c.endState == Downloader::QuerySvnNumber || c.endState == Downloader::Reconnect)
    {
        EXPECT_GE (bench.link.getCloseCalls(), 1);
    }
    else
    {
        EXPECT_EQ (bench.link.getCloseCalls(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Modes, DownloaderRun,
    ::testing::Values (
        RunCase { "AsBuilt", modes (false, false, false, true), 630,
                  0, 1, 0, -1.0, {},
                  { 3 }, 632, 631, { "VERYOLDLEGACY" }, 0, 0, 0, Downloader::QuerySvnNumber, true, 5 },

        RunCase { "EraseWaitWithoutAcknowledgement", modes (false, false, false, false), 3,
                  0, 1, 0, -1.0, { answer1211 },
                  repeated (2, 41, { 3 }), 5, 40 + 4, { "1211" }, 0, 1, 1, Downloader::QuerySvnNumber, true, 5 },

        RunCase { "AcknowledgedRepliesInTime", modes (true, false, false, false), 3,
                  0, 1, 3, 2400.0, { finishReply, answer1211 },
                  { 2, 2, 2, 3 }, 5, 2 + 4, { "1211" }, 1, 1, 1, Downloader::QuerySvnNumber, true },

        RunCase { "AcknowledgedLegacyDevice", modes (true, false, false, true), 3,
                  0, 1, 0, 10.0, { finishReply },
                  { 3 }, 5, 4, { "VERYOLDLEGACY" }, 1, 0, 0, Downloader::QuerySvnNumber, true },

        RunCase { "AcknowledgedReplyTooLate", modes (true, false, false, false), 3,
                  0, 1, 3, 2600.0, {},
                  { 2, 2, 2, 3, 1 }, 2, 2 + 1, {}, 0, 0, 0, Downloader::Idle, false },

        RunCase { "AcknowledgedEraseNeverDone", modes (true, false, false, false), 3,
                  0, 1, 0, 10.0, {},
                  repeated (2, 41, { 1 }), 1, 40, {}, 0, 0, 0, Downloader::Idle, false },

        RunCase { "ReconnectAfterFiveAttempts", modes (false, false, false, false), 3,
                  0, 5, 0, -1.0, { answer1211 },
                  repeated (2, 41, { 3 }), 5, 44, { "1211" }, 0, 1, 5, Downloader::QuerySvnNumber, true },

        RunCase { "ReconnectFailsWithTheFullImage", modes (false, false, false, false), 630,
                  0, 0, 0, -1.0, {},
                  repeated (2, 41, { 3, 1 }), 632, 40 + 631 + 1, {}, 0, 0, 30, Downloader::Reconnect, true, 0 },

        // Progress stays below 1.0 after the transfer of a tiny image, so failed reconnects repeat,
        // each adding 0.05, until it reaches 1.0: 0.7667, then five rounds of 30 attempts.
        RunCase { "ReconnectRepeatsUntilProgressIsFull", modes (false, false, false, false), 1,
                  0, 0, 0, -1.0, {},
                  repeated (2, 41, { 3, 1, 1, 1, 1, 1 }), 3, 40 + 2 + 5, {}, 0, 0, 150, Downloader::Reconnect, true, 0 },

        RunCase { "SvnQueryAnsweredAtFifthAttempt", modes (false, false, false, false), 3,
                  0, 1, 0, -1.0, { silence, silence, silence, silence, answer1211 },
                  repeated (2, 41, { 3 }), 5, 44, { "1211" }, 0, 5, 1, Downloader::QuerySvnNumber, true, 1 },

        RunCase { "SvnQueryNeverAnswered", modes (false, false, false, false), 3,
                  0, 1, 0, -1.0, {},
                  repeated (2, 41, { 3, 1 }), 5, 44, {}, 0, 5, 1, Downloader::QuerySvnNumber, true, 0 },

        RunCase { "ExtendedSvnQuery", modes (false, true, false, false), 3,
                  0, 1, 0, -1.0, { answer1211 },
                  repeated (2, 41, { 3 }), 5, 44, { "1211" }, 0, 1, 1, Downloader::QuerySvnNumber, true },

        RunCase { "NumericSvnNumber", modes (false, false, true, false), 3,
                  0, 1, 0, -1.0, { answer1000 },
                  repeated (2, 41, { 3 }), 5, 44, { "1000" }, 0, 1, 1, Downloader::QuerySvnNumber, true },

        RunCase { "NumericAnswerTooShortIsNoAnswer", modes (false, false, true, false), 3,
                  0, 1, 0, -1.0, { answerTooShort, answerTooShort, answer1000 },
                  repeated (2, 41, { 3 }), 5, 44, { "1000" }, 0, 3, 1, Downloader::QuerySvnNumber, true, 3 },

        RunCase { "NumericAnswersAlwaysTooShort", modes (false, false, true, false), 3,
                  0, 1, 0, -1.0, std::vector<Bytes> (5, answerTooShort),
                  repeated (2, 41, { 3, 1 }), 5, 44, {}, 0, 5, 1, Downloader::QuerySvnNumber, true, 0 },

        // A send that fails ends the update as a failure; nothing is sent after it.
        RunCase { "OutputNotOpen", modes (false, false, false, true), 630,
                  1, 1, 0, -1.0, {},
                  { 1 }, 0, 0, {}, 0, 0, 0, Downloader::Idle, false },

        RunCase { "PedalGoneAtMessage300", modes (false, false, false, true), 630,
                  300, 1, 0, -1.0, {},
                  { 3, 1 }, 299, 298, {}, 0, 0, 0, Downloader::Idle, false },

        RunCase { "PedalGoneAtEndMessage", modes (false, false, false, true), 3,
                  5, 1, 0, -1.0, {},
                  { 3, 1 }, 4, 3, {}, 0, 0, 0, Downloader::Idle, false },

        RunCase { "AcknowledgedPedalGoneAtMessage3", modes (true, false, false, false), 3,
                  3, 1, 1, 5.0, {},
                  { 2, 3, 1 }, 2, 1, {}, 0, 0, 0, Downloader::Idle, false }),
    [] (const ::testing::TestParamInfo<RunCase>& p) { return std::string (p.param.name); });

//==============================================================================
// As built: the values the controller and the view see, and the pace.

class DownloaderAsBuilt : public ::testing::TestWithParam<bool>
{
};

TEST_P (DownloaderAsBuilt, ProgressValuesAndPace)
{
    const bool autoUpdate = GetParam();
    Bench bench ({}, autoUpdate, testing_support::imageMessages (630));
    bench.findPedal();
    ASSERT_TRUE (bench.update());

    const auto progress = bench.controller.progress();
    ASSERT_EQ (progress.size(), 631u);
    EXPECT_NEAR (progress.front(), 0.10158227848101, 1e-12);
    EXPECT_DOUBLE_EQ (progress[315], 0.6);
    EXPECT_NEAR (progress.back(), 1.09841772151899, 1e-12);

    const auto firstAboveOne = std::find_if (progress.begin(), progress.end(), [] (double p) { return p > 1.0; });
    EXPECT_EQ (firstAboveOne - progress.begin(), 568) << "the 569th message is the first to report more than 1.0";

    // The messages the engine sends, in order: status 3 first, then only progress, the number last.
    const auto& ctl = bench.controller;
    std::vector<int> fromThread;
    for (size_t i = 0; i < ctl.received.size(); ++i)
        if (ctl.at (i).getMessageType() != message::idOf (MessageType::NextPackageRequest)
            && ctl.at (i).getMessageType() != message::idOf (MessageType::DeviceFound))
            fromThread.push_back (ctl.at (i).getMessageType());

    auto expected = repeated (message::idOf (MessageType::ProgressUpdate), 631);
    expected.insert (expected.begin(), message::idOf (MessageType::UpdateStatus));
    expected.push_back (message::idOf (MessageType::SVNUpdate));
    EXPECT_EQ (fromThread, expected);

    // The first data message follows the start message at once; every later one comes a pause after the
    // one before; after the last there is one more pause. Nothing else makes the engine wait.
    const double pause = autoUpdate ? 40.0 : 50.0;
    const auto sent = bench.link.getSent();
    ASSERT_EQ (sent.size(), 632u);
    EXPECT_EQ (sent[1].at, sent[0].at);

    for (size_t i = 2; i < sent.size(); ++i)
        ASSERT_EQ (sent[i].at - sent[i - 1].at, pause) << "before message " << i;

    const auto pauses = bench.clock.getPauses();
    EXPECT_EQ (pauses.size(), 631u);
    EXPECT_EQ (bench.clock.countPauses (pause), 631);
    EXPECT_TRUE (std::all_of (pauses.begin(), pauses.end(), [] (auto& p) { return p.onEngineThread; }));
}

INSTANTIATE_TEST_SUITE_P (Pace, DownloaderAsBuilt, ::testing::Values (false, true),
                          [] (const ::testing::TestParamInfo<bool>& p) { return p.param ? "Automatic" : "Interactive"; });

//==============================================================================
TEST (DownloaderErase, FortyStepsOfProgressFiveHundredMillisecondsApart)
{
    Bench bench (modes (false, false, false, false), false, testing_support::imageMessages (3));
    bench.link.answers = { answer1211 };
    bench.findPedal();
    ASSERT_TRUE (bench.update());

    const auto progress = bench.controller.progress();
    ASSERT_GE (progress.size(), 41u);
    for (size_t i = 0; i < 40; ++i)
        EXPECT_NEAR (progress[i], 0.0025 * (double) (i + 1), 1e-12) << "erase pass " << i + 1;

    // Whatever the erase phase reported, the transfer's progress starts from 0.1 + 1/total.
    EXPECT_NEAR (progress[40], 0.1 + 1.0 / 5.0, 1e-12);

    EXPECT_EQ (bench.clock.countPauses (500.0), 40);

    // The start message goes out before the erase wait, the first data message after it.
    const auto sent = bench.link.getSent();
    ASSERT_EQ (sent.size(), 5u);
    EXPECT_EQ (sent[1].at - sent[0].at, 40 * 500.0);
}

TEST (DownloaderAcknowledged, WaitsForEachReplyAndTimesOutAfter2500Ms)
{
    struct Case
    {
        double replyAfterMs;
        int messagesSent;
        bool failed;
    };

    // The wait ends only when more than 2500 ms have passed without the reply: a reply after 2501 ms is
    // still taken (the poll at 2501 ms finds it), one that a wait ending at 2500 ms would have missed.
    for (const auto& c : { Case { 2400.0, 5, false }, Case { 2500.0, 5, false }, Case { 2501.0, 5, false },
                           Case { 2502.0, 2, true }, Case { 2600.0, 2, true } })
    {
        SCOPED_TRACE (c.replyAfterMs);
        Bench bench (modes (true, false, false, true), false, testing_support::imageMessages (3));
        bench.link.packageDoneAfterMs = c.replyAfterMs;
        bench.link.answers = { finishReply };
        bench.findPedal();
        ASSERT_TRUE (bench.update());

        const auto sent = bench.link.getSent();
        ASSERT_EQ ((int) sent.size(), c.messagesSent);

        // Each message after the first data message went out once the reply to the one before was in.
        for (size_t i = 2; i < sent.size(); ++i)
            EXPECT_GE (sent[i].at - sent[i - 1].at, c.replyAfterMs);

        const auto statuses = bench.controller.statuses();
        EXPECT_EQ (statuses.back() == 1, c.failed);
        EXPECT_EQ (bench.engine->getState() == Downloader::Idle, c.failed);
    }
}

//==============================================================================
TEST (DownloaderCollecting, TheEmptyAnswerAloneStartsTheThread)
{
    Bench bench ({}, false, testing_support::imageMessages (630));
    bench.findPedal();
    ASSERT_TRUE (bench.update());

    const auto& ctl = bench.controller;
    EXPECT_EQ (ctl.count (MessageType::NextPackageRequest), 633);
    ASSERT_EQ (ctl.threadRunningAtRequest.size(), 633u);

    // Every request, the one that follows the last package included, came while the thread was not running.
    EXPECT_TRUE (std::none_of (ctl.threadRunningAtRequest.begin(), ctl.threadRunningAtRequest.end(), [] (bool b) { return b; }));
    EXPECT_EQ (bench.link.getSent().size(), 632u);
}

TEST (DownloaderCollecting, NothingIsSentBeforeTheWholeImageIsIn)
{
    Bench bench ({}, false, testing_support::imageMessages (2));
    bench.controller.serving = false;
    bench.findPedal();

    bench.engine->sendMessage (new message::UpdateRequest());
    const auto& image = bench.controller.image;

    for (int i = 0; i < (int) image.size(); ++i)
    {
        bench.engine->sendMessage (new message::NextPackageResponse (i, (int) image.size(), image[(size_t) i]));
        ASSERT_TRUE (testing_support::drainMessages());
        EXPECT_FALSE (bench.engine->isThreadRunning()) << "after package " << i;
        EXPECT_EQ (bench.link.getSendCalls(), 0);
    }

    EXPECT_EQ (bench.controller.count (MessageType::NextPackageRequest), 1 + (int) image.size());

    bench.engine->sendMessage (new message::NextPackageResponse ((int) image.size(), (int) image.size(), {}));
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return bench.controller.svnNumbers().size() == 1; }));
    EXPECT_EQ ((int) bench.link.getSent().size(), (int) image.size());
}

TEST (DownloaderCollecting, EmptyImageSendsAnEmptyStartMessage)
{
    Bench bench ({}, false, {});
    bench.findPedal();
    ASSERT_TRUE (bench.update());

    EXPECT_EQ (bench.controller.count (MessageType::NextPackageRequest), 1);
    const auto sent = bench.link.getSent();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_TRUE (sent[0].bytes.isEmpty()) << "the link turns an empty message into F0h F7h";
    EXPECT_EQ (bench.controller.svnNumbers(), std::vector<juce::String> { "VERYOLDLEGACY" });
}

TEST (DownloaderCollecting, AfterAFailureTheIdleThreadTakesUpTheNextUpdateWithoutLeftovers)
{
    Bench bench ({}, false, testing_support::imageMessages (10));
    bench.link.firstFailingSend = 5;
    bench.findPedal();
    ASSERT_TRUE (bench.update());
    ASSERT_EQ (bench.controller.statuses(), (std::vector<int> { 3, 1 }));
    ASSERT_TRUE (bench.engine->isThreadRunning());

    // A complete image without an update request changes nothing.
    bench.engine->sendMessage (new message::NextPackageResponse (12, 12, {}));
    ASSERT_TRUE (testing_support::drainMessages());
    EXPECT_EQ (bench.link.getSendCalls(), 5);
    EXPECT_EQ (bench.engine->getState(), Downloader::Idle);

    // A new update sends the whole image again, from its start message.
    bench.link.firstFailingSend = 0;
    bench.controller.served = 0;
    const auto sentBefore = bench.link.getSent().size();
    bench.engine->sendMessage (new message::UpdateRequest());
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return bench.controller.svnNumbers().size() == 1; }));

    const auto sent = bench.link.getSent();
    ASSERT_EQ (sent.size() - sentBefore, bench.controller.image.size());
    for (size_t i = 0; i < bench.controller.image.size(); ++i)
        EXPECT_EQ (sent[sentBefore + i].bytes, bench.controller.image[i]);

    const auto progress = bench.controller.progress();
    EXPECT_NEAR (progress[progress.size() - 11], 0.1 + 1.0 / 12.0, 1e-12) << "a new run counts from zero";
}

//==============================================================================
TEST (DownloaderStartUp, ModelIdResponseReportsWhetherThePedalWasFound)
{
    for (const bool found : { true, false })
    {
        Bench bench ({}, false, {});
        bench.link.findSucceedsFrom = found ? 1 : 0;
        bench.engine->sendMessage (new message::ModelIdResponse (0x37));
        ASSERT_TRUE (testing_support::drainMessages());

        ASSERT_EQ (bench.controller.received.size(), 1u);
        const auto& m = bench.controller.at (0);

        if (found)
        {
            ASSERT_EQ (m.getMessageType(), message::idOf (MessageType::DeviceFound));
            EXPECT_EQ (static_cast<const message::DeviceFound&> (m).getDeviceName(), "Zarmin3 boot");
        }
        else
        {
            EXPECT_EQ (m.getMessageType(), message::idOf (MessageType::DeviceNotFound));
        }

        EXPECT_EQ (bench.link.getFindModelIds(), std::vector<int> { 0x37 });
        EXPECT_FALSE (bench.engine->isThreadRunning());
    }
}

//==============================================================================
// The repeated query on SVNNumberRequest runs on the message thread.

TEST (DownloaderRepeatedQuery, WithNoAttemptsLeftFailsAfterOnePause)
{
    Bench bench (modes (false, false, false, false), false, {});
    bench.engine->sendMessage (new message::SVNNumberRequest());
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return ! bench.controller.received.empty(); }));
    ASSERT_TRUE (testing_support::drainMessages());

    EXPECT_EQ (bench.controller.statuses(), std::vector<int> { 1 });
    EXPECT_EQ (bench.controller.received.size(), 1u);
    EXPECT_TRUE (bench.link.getRequests().empty());

    const auto pauses = bench.clock.getPauses();
    ASSERT_EQ (pauses.size(), 1u);
    EXPECT_EQ (pauses[0].ms, 1000.0);
    EXPECT_FALSE (pauses[0].onEngineThread);
}

TEST (DownloaderRepeatedQuery, SilentPedalUsesUpTheBudgetLeftByTheRun)
{
    // The run's query is answered at its third attempt, which leaves three for repetitions.
    Bench bench (modes (false, false, false, false), false, testing_support::imageMessages (1));
    bench.link.answers = { silence, silence, answer1211 };
    bench.findPedal();
    ASSERT_TRUE (bench.update());
    ASSERT_EQ (bench.engine->getRetryBudget(), 3);

    const auto requestsBefore = bench.link.getRequests().size();
    const auto pausesBefore = bench.clock.getPauses().size();
    bench.engine->sendMessage (new message::SVNNumberRequest());
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return bench.controller.statuses().back() == 1; }));
    ASSERT_TRUE (testing_support::drainMessages());

    EXPECT_EQ (bench.link.getRequests().size() - requestsBefore, 3u);
    EXPECT_EQ (bench.engine->getRetryBudget(), 0);

    const auto pauses = bench.clock.getPauses();
    ASSERT_EQ (pauses.size() - pausesBefore, 4u) << "a pause before each query and one before giving up";
    for (auto i = pausesBefore; i < pauses.size(); ++i)
    {
        EXPECT_EQ (pauses[i].ms, 1000.0);
        EXPECT_FALSE (pauses[i].onEngineThread);
    }
}

TEST (DownloaderRepeatedQuery, AnAnswerGoesBackAsANewNumber)
{
    for (const bool legacy : { false, true })
    {
        SCOPED_TRACE (legacy ? "legacy" : "text");
        Bench bench (modes (false, false, false, legacy), false, testing_support::imageMessages (1));
        bench.link.answers = { answer1211, silence, answer1212 };
        bench.findPedal();
        ASSERT_TRUE (bench.update());

        bench.engine->sendMessage (new message::SVNNumberRequest());
        ASSERT_TRUE (testing_support::pumpUntil ([&] { return bench.controller.svnNumbers().size() == 2; }));
        ASSERT_TRUE (testing_support::drainMessages());

        const auto numbers = bench.controller.svnNumbers();
        EXPECT_EQ (numbers.back(), legacy ? "VERYOLDLEGACY" : "1212");
        EXPECT_EQ (bench.controller.statuses().back(), 3) << "no failure";
        EXPECT_EQ (bench.link.getRequests().size(), legacy ? 0u : 3u) << "a legacy pedal is never asked";
        EXPECT_EQ (bench.engine->getRetryBudget(), legacy ? 4 : 3);
    }
}

//==============================================================================
TEST (DownloaderLifetime, DestructorStopsAnIdlingThread)
{
    ServingController controller (testing_support::imageMessages (3));
    FakeLink link;
    link.firstFailingSend = 2;
    auto engine = std::make_unique<Downloader> (&controller, &link, false);
    controller.engine = engine.get();

    ASSERT_TRUE (runUpdate (*engine, controller, [&] { return link.getSendCalls(); }));
    ASSERT_EQ (engine->getState(), Downloader::Idle);
    ASSERT_TRUE (engine->isThreadRunning());

    const auto started = juce::Time::getMillisecondCounterHiRes();
    engine.reset();
    const auto took = juce::Time::getMillisecondCounterHiRes() - started;
    // The idle thread waits on its event with no time limit, so a stop request that did not wake it
    // would run into the stop's own 2500 ms timeout; woken, it ends at once. Half the timeout tells the
    // two apart even on a loaded machine.
    EXPECT_LT (took, 1250.0);
    std::printf ("stopping the idling thread took %.2f ms\n", took);
}

TEST (DownloaderLifetime, AStopRequestCutsAPauseShort)
{
    // Real time, no legacy device: the thread spends 20 s in 500 ms erase pauses.
    ServingController controller (testing_support::imageMessages (3));
    FakeLink link;
    auto engine = std::make_unique<Downloader> (&controller, &link, false, modes (false, false, false, false));
    controller.engine = engine.get();

    engine->sendMessage (new message::UpdateRequest());
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return controller.progress().size() >= 2; }));
    testing_support::pumpFor (100);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    engine.reset();
    const auto took = juce::Time::getMillisecondCounterHiRes() - started;

    // Well under one pause: the thread was woken, not left to finish the pause it was in.
    EXPECT_LT (took, 250.0);
    std::printf ("stopping the thread in an erase pause took %.2f ms\n", took);
}

//==============================================================================
// Pacing on a system whose timed waits end on a timer tick (Windows: every 15.6 ms unless the process asks
// for finer ones). The engine holds a paced stretch from just before the start message until the last
// pause, and gives it back on success, failure and stop.

struct TickCase
{
    const char* name;
    bool autoUpdate;
    double fineTickMs;  // the tick while the stretch is held; 15.625: the request was not granted
};

void PrintTo (const TickCase& c, std::ostream* os)
{
    *os << c.name;
}

class DownloaderOnATimerTick : public ::testing::TestWithParam<TickCase>
{
};

namespace
{

/** Whether the engine held exactly one paced stretch: began it, then ended it. */
::testing::AssertionResult isOnePacedStretch (const std::vector<FakeClock::PacingCall>& calls)
{
    if (calls.size() != 2)
        return ::testing::AssertionFailure() << calls.size() << " calls to begin or end a paced stretch, not 2";

    if (! calls[0].begin || calls[1].begin)
        return ::testing::AssertionFailure() << "the stretch was " << (calls[0].begin ? "begun" : "ended") << " first and "
                                             << (calls[1].begin ? "begun" : "ended") << " second";

    return ::testing::AssertionSuccess();
}

} // namespace

TEST_P (DownloaderOnATimerTick, NoPauseShortAndEachWithinOneTickOfItsLength)
{
    const auto& c = GetParam();
    Bench bench ({}, c.autoUpdate, testing_support::imageMessages (630));
    bench.clock.coarseTickMs = 15.625;
    bench.clock.fineTickMs = c.fineTickMs;
    bench.findPedal();
    ASSERT_TRUE (bench.update());

    const double pause = c.autoUpdate ? 40.0 : 50.0;
    const auto sent = bench.link.getSent();
    ASSERT_EQ (sent.size(), 632u);

    double longest = 0.0;
    for (size_t i = 2; i < sent.size(); ++i)
    {
        const auto gap = sent[i].at - sent[i - 1].at;
        ASSERT_GE (gap, pause) << "before message " << i;
        longest = std::max (longest, gap);
    }

    EXPECT_LT (longest, pause + c.fineTickMs);

    const auto calls = bench.clock.getPacingCalls();
    ASSERT_TRUE (isOnePacedStretch (calls));
    EXPECT_LE (calls[0].at, sent.front().at);
    EXPECT_GE (calls[1].at, sent.back().at + pause) << "held until the pause after the last message has passed";

    // The transfer against its floor of 631 pauses: with the fine tick granted it stays within a tick of
    // the floor per pause; on the coarse tick alone it would be up to 17 % over.
    const auto transfer = calls[1].at - sent.front().at;
    EXPECT_LE (transfer, 631.0 * (pause + c.fineTickMs));
    std::printf ("%s: transfer %.1f ms, floor %.1f ms, longest gap %.3f ms\n", c.name, transfer, 631.0 * pause, longest);
}

INSTANTIATE_TEST_SUITE_P (Ticks, DownloaderOnATimerTick,
    ::testing::Values (TickCase { "AutomaticFineTickGranted", true, 1.0 },
                       TickCase { "InteractiveFineTickGranted", false, 1.0 },
                       TickCase { "AutomaticFineTickRefused", true, 15.625 }),
    [] (const ::testing::TestParamInfo<TickCase>& p) { return std::string (p.param.name); });

TEST (DownloaderOnATimerTick, StretchEndsWithAFailedSendAndWithAStopRequest)
{
    {
        Bench bench ({}, true, testing_support::imageMessages (630));
        bench.link.firstFailingSend = 101;
        bench.findPedal();
        ASSERT_TRUE (bench.update());
        ASSERT_EQ (bench.engine->getState(), Downloader::Idle);

        ASSERT_TRUE (isOnePacedStretch (bench.clock.getPacingCalls()));
        EXPECT_EQ (bench.link.getSent().size(), 100u);
    }

    {
        Bench bench ({}, true, testing_support::imageMessages (630));
        std::atomic<int> pauses { 0 };
        bench.clock.onPause = [&]
        {
            if (++pauses == 50)
                bench.engine->signalThreadShouldExit();
        };
        bench.findPedal();
        bench.engine->sendMessage (new message::UpdateRequest());
        ASSERT_TRUE (testing_support::pumpUntil ([&] { return pauses >= 50 && ! bench.engine->isThreadRunning(); }));

        ASSERT_TRUE (isOnePacedStretch (bench.clock.getPacingCalls()));
        EXPECT_LT (bench.link.getSent().size(), 632u);
    }
}

TEST (DownloaderOnATimerTick, AcknowledgedTransferHoldsTheStretchOverItsPolls)
{
    Bench bench (modes (true, false, false, false), false, testing_support::imageMessages (20));
    bench.clock.coarseTickMs = 15.625;
    bench.clock.fineTickMs = 1.0;
    bench.link.eraseDoneAtPoll = 2;
    bench.link.packageDoneAfterMs = 3.0;
    bench.link.answers = { finishReply, answer1211 };
    bench.findPedal();
    ASSERT_TRUE (bench.update());

    ASSERT_TRUE (isOnePacedStretch (bench.clock.getPacingCalls()));

    // Each message's reply is awaited in 1 ms polls: on the fine tick, not 15.6 ms ones.
    const auto sent = bench.link.getSent();
    ASSERT_EQ (sent.size(), 22u);
    for (size_t i = 3; i < sent.size(); ++i)
        EXPECT_LT (sent[i].at - sent[i - 1].at, 5.0) << "before message " << i;
}
