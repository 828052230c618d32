// The engine with the real MIDI link, the real model and the built-in image, talking to the virtual
// pedal over in-memory ports.

#include "downloader/EngineFakes.h"
#include "support/RecordingEndpoints.h"
#include "model/TestImages.h"
#include "support/CpuTime.h"
#include "virtual-pedal/Rig.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace engine_test;
using downloader::Downloader;
using message::MessageType;
using virtual_pedal::Rig;
using virtual_pedal::VirtualPedal;

namespace
{

/** Routes the engine's and the model's messages as the controller does and keeps what would go on to the
    view or decide the outcome. */
class Hub final : public controller::ControllerIF
{
public:
    model::ModelInterface* model = nullptr;
    downloader::DownloaderInterface* engine = nullptr;

    void processMessage (const message::BaseMessage& m) override
    {
        switch (m.getMessageType())
        {
            case message::idOf (MessageType::NextPackageRequest):  model->forwardMessage (m); break;
            case message::idOf (MessageType::NextPackageResponse): engine->forwardMessage (m); break;
            default: kept.push_back (const_cast<message::BaseMessage*> (&m)); break;
        }
    }

    int getExitCode() override { return 0; }

    /** Starts an update the way the controller does: the engine and the model each get a request. */
    void requestUpdate()
    {
        engine->sendMessage (new message::UpdateRequest());
        model->sendMessage (new message::UpdateRequest());
    }

    template <typename Kind>
    std::vector<const Kind*> all (MessageType type) const
    {
        std::vector<const Kind*> r;
        for (auto& m : kept)
            if (static_cast<const message::BaseMessage*> (m.get())->getMessageType() == message::idOf (type))
                r.push_back (static_cast<const Kind*> (m.get()));
        return r;
    }

    std::vector<int> statuses() const
    {
        std::vector<int> s;
        for (auto* u : all<message::UpdateStatus> (MessageType::UpdateStatus))
            s.push_back (u->getStatus());
        return s;
    }

    std::vector<juce::String> svnNumbers() const
    {
        std::vector<juce::String> s;
        for (auto* u : all<message::SVNUpdate> (MessageType::SVNUpdate))
            s.push_back (juce::String (u->getSource()) + ":" + u->getNumber());
        return s;
    }

    std::vector<juce::Message::Ptr> kept;
};

struct GapStatistics
{
    double min = 0, median = 0, max = 0;
};

GapStatistics statisticsOf (std::vector<double> gaps)
{
    if (gaps.empty())
        return {};

    std::sort (gaps.begin(), gaps.end());
    const auto middle = gaps.size() / 2;
    return { gaps.front(), gaps.size() % 2 != 0 ? gaps[middle] : (gaps[middle - 1] + gaps[middle]) / 2, gaps.back() };
}

Rig::Setup setupOf (VirtualPedal::Options pedal, bool autoUpdate = false, Downloader::Options engine = {},
                    FirmwareBaseClass* image = nullptr)
{
    Rig::Setup setup;
    setup.pedal = std::move (pedal);
    setup.automatic = autoUpdate;
    setup.engine = engine;
    setup.image = image;
    return setup;
}

/** The engine on the real link and the model, wired by the rig around the hub; the engine finds the
    pedal as the program does at start-up, with the model identifier taken from the built-in image. */
struct Bench
{
    explicit Bench (Rig::Setup setup) : rig (std::move (setup)) {}

    void build()
    {
        rig.wire (hub);
        hub.model = rig.model.get();
        hub.engine = rig.engine.get();

        rig.engine->sendMessage (new message::ModelIdResponse (rig.builtInImage.getData()[pedal::offset::model]));
        testing_support::pumpUntil ([this] { return ! hub.kept.empty(); });
    }

    juce::String foundName() const
    {
        const auto found = hub.all<message::DeviceFound> (MessageType::DeviceFound);
        return found.empty() ? juce::String ("(not found)") : found.front()->getDeviceName();
    }

    Hub hub;
    Rig rig;
};

} // namespace

//==============================================================================
// The built-in image at the program's own pace: 40 ms apart in automatic mode, 50 ms otherwise.

class DownloaderWithPedal : public ::testing::TestWithParam<bool>
{
};

TEST_P (DownloaderWithPedal, BuiltInImageAtRealPace)
{
    const bool autoUpdate = GetParam();
    const double pause = autoUpdate ? 40.0 : 50.0;

    Bench bench (setupOf ({}, autoUpdate));
    auto& rig = bench.rig;
    ASSERT_TRUE (rig.isPedalReady());
    bench.build();
    ASSERT_EQ (bench.foundName(), "Zarmin3 Boot");

    // Whatever image the build put in: its messages, and the pauses between them.
    const auto image = rig.imageMessages();
    const auto messageCount = (int) image.size();
    const auto pauses = messageCount - 1;
    ASSERT_GE (messageCount, 3);

    // The engine thread's CPU time is read now and then while it runs; it is gone once it has ended.
    double engineCpu = 0.0, lastSample = 0.0;
    const auto sampleEngineCpu = [&]
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (now - lastSample >= 100.0)
        {
            engineCpu = std::max (engineCpu, testing_support::threadCpuMs (*rig.engine));
            lastSample = now;
        }
    };

    const auto cpuBefore = testing_support::processCpuMs();
    bench.hub.requestUpdate();
    ASSERT_TRUE (testing_support::pumpUntil ([&] { sampleEngineCpu(); return ! bench.hub.svnNumbers().empty(); }, 60000));
    const auto cpuUsed = testing_support::processCpuMs() - cpuBefore;
    ASSERT_TRUE (rig.pedal.waitForMessages (messageCount, 5000));

    // The pedal got every message of the image, byte for byte, and nothing else.
    const auto received = rig.pedal.getMessages();
    ASSERT_EQ (received.size(), messageCount);
    for (size_t i = 0; i < image.size(); ++i)
        ASSERT_EQ (received[(int) i].bytes, image[i]) << "message " << i;

    const auto rebuilt = rig.pedal.getImage();
    ASSERT_EQ (rebuilt.size(), rig.image.getSize());
    EXPECT_EQ (std::memcmp (rebuilt.begin(), rig.image.getData(), (size_t) rebuilt.size()), 0);
    EXPECT_TRUE (rig.pedal.getSummary().isSuccess()) << rig.pedal.getSummary().toString();

    // On the sender's side: the first data message right after the start message, then never less than
    // the pause between two messages, and one more pause before the link is closed.
    const auto sends = rig.ports.getSends();
    ASSERT_EQ (sends.size(), image.size());
    EXPECT_TRUE (std::all_of (sends.begin(), sends.end(), [] (auto& s) { return s.delivered; }));
    EXPECT_LT (sends[1].atMs - sends[0].atMs, pause / 2) << "no pause after the start message";

    std::vector<double> senderGaps, pedalGaps;
    for (size_t i = 2; i < sends.size(); ++i)
    {
        senderGaps.push_back (sends[i].atMs - sends[i - 1].atMs);
        pedalGaps.push_back (received[(int) i].arrivalMs - received[(int) i - 1].arrivalMs);
    }

    const auto closings = rig.ports.getClosings();
    ASSERT_EQ (closings.size(), 1u);
    const auto pauseAfterLast = closings.back().atMs - sends.back().atMs;

    const auto sender = statisticsOf (senderGaps);
    const auto atPedal = statisticsOf (pedalGaps);
    const auto total = closings.back().atMs - sends[1].atMs;
    const auto floor = pauses * pause;

    std::printf ("pause %.0f ms: sender gaps min %.3f / median %.3f / max %.3f ms; pedal gaps min %.3f / median %.3f / max %.3f ms\n",
                 pause, sender.min, sender.median, sender.max, atPedal.min, atPedal.median, atPedal.max);
    std::printf ("pause %.0f ms: %d messages and their pauses took %.1f ms, floor %.0f ms (+%.3f %%)\n",
                 pause, pauses, total, floor, (total / floor - 1.0) * 100.0);
    std::printf ("pause %.0f ms: CPU of the engine's thread %.1f ms (%.3f %% of one core); whole test process %.0f ms\n",
                 pause, engineCpu, engineCpu / total * 100.0, cpuUsed);

    EXPECT_GT (engineCpu, 0.0) << "the engine's thread was not found";
    EXPECT_GE (sender.min, pause) << "a gap shorter than the pause";
    // Late pauses add up over the transfer, and on a loaded machine a few of them always are: their
    // median, which the load moves little, stays within a few milliseconds of the pause.
    EXPECT_LT (sender.median, pause + 3.0) << "the pauses end late";
    EXPECT_GE (pauseAfterLast, pause);
    EXPECT_GE (total, floor);

    // The in-memory service hands messages over on a thread of its own, so the gaps the pedal sees vary by
    // that thread's wake-up times. What holds exactly there: no message arrives sooner than a pause after
    // the one before it went out.
    for (size_t i = 2; i < sends.size(); ++i)
        ASSERT_GE (received[(int) i].arrivalMs, sends[i - 1].atMs + pause) << "message " << i;

    // What the controller hears: status 3, a progress report per message after the first, the legacy
    // marker.
    EXPECT_EQ (bench.hub.statuses(), std::vector<int> { 3 });
    EXPECT_EQ ((int) bench.hub.all<message::ProgressUpdate> (MessageType::ProgressUpdate).size(), pauses);
    EXPECT_EQ (bench.hub.svnNumbers(), std::vector<juce::String> { "2:VERYOLDLEGACY" });
}

INSTANTIATE_TEST_SUITE_P (Pace, DownloaderWithPedal, ::testing::Values (true, false),
                          [] (const ::testing::TestParamInfo<bool>& p) { return p.param ? "Automatic40ms" : "Interactive50ms"; });

//==============================================================================
TEST (DownloaderWithPedal, EmptyImageSendsAnEmptySysExAndEndsAsUsual)
{
    testing_support::TestImage empty ({});
    Bench bench (setupOf ({}, false, {}, &empty));
    auto& rig = bench.rig;
    ASSERT_TRUE (rig.isPedalReady());
    bench.build();

    bench.hub.requestUpdate();
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return ! bench.hub.svnNumbers().empty(); }));
    ASSERT_TRUE (rig.pedal.waitForMessages (1, 5000));

    const auto received = rig.pedal.getMessages();
    ASSERT_EQ (received.size(), 1);
    EXPECT_EQ (received[0].bytes, (Bytes { 0xf0, 0xf7 }));
    EXPECT_EQ (bench.hub.statuses(), std::vector<int> { 3 });
    EXPECT_TRUE (bench.hub.all<message::ProgressUpdate> (MessageType::ProgressUpdate).empty());
    EXPECT_EQ (bench.hub.svnNumbers(), std::vector<juce::String> { "2:VERYOLDLEGACY" });
}

//==============================================================================
// Sends that fail end the update as a failure.

TEST (DownloaderWithPedal, OutputThatNeverOpenedFailsTheUpdate)
{
    Bench bench (setupOf ({}));
    auto& rig = bench.rig;
    ASSERT_TRUE (rig.isPedalReady());

    // The link accepts the pair by its name even when the output cannot be opened.
    rig.system.refuseOpening (rig.memoryPedalPorts.getHostOutputIdentifier());
    bench.build();
    ASSERT_EQ (bench.foundName(), "Zarmin3 Boot");

    bench.hub.requestUpdate();
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return ! bench.hub.statuses().empty(); }));
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return rig.engine->getState() == Downloader::Idle; }));
    ASSERT_TRUE (testing_support::drainMessages());

    EXPECT_EQ (bench.hub.statuses(), std::vector<int> { 1 });
    EXPECT_TRUE (bench.hub.all<message::ProgressUpdate> (MessageType::ProgressUpdate).empty());
    EXPECT_TRUE (bench.hub.svnNumbers().empty());
    EXPECT_EQ (rig.engine->getState(), Downloader::Idle);
    EXPECT_TRUE (rig.ports.getSends().empty());
    EXPECT_TRUE (rig.pedal.getMessages().isEmpty());
}

TEST (DownloaderWithPedal, PedalThatVanishesAtMessage300FailsTheUpdate)
{
    FakeClock clock;
    VirtualPedal::Options pedalOptions;
    pedalOptions.vanishAfterMessages = 299;
    Downloader::Options options;
    options.clock = &clock;
    Bench bench (setupOf (pedalOptions, true, options));
    auto& rig = bench.rig;
    ASSERT_TRUE (rig.isPedalReady());
    ASSERT_GT (rig.imageMessages().size(), 300u);

    // The engine's pauses take no time here; each one waits instead until the pedal has taken the
    // message, and, once it has had 299, until its ports are gone.
    clock.onPause = [&rig]
    {
        rig.system.waitUntilDelivered();

        if (rig.pedal.getMessages().size() >= 299)
            rig.pedal.waitForVanish (5000);
    };

    bench.build();

    bench.hub.requestUpdate();
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return bench.hub.statuses().size() >= 2; }, 20000));
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return rig.engine->getState() == Downloader::Idle; }));
    ASSERT_TRUE (testing_support::drainMessages());

    EXPECT_EQ (bench.hub.statuses(), (std::vector<int> { 3, 1 }));
    EXPECT_EQ (bench.hub.all<message::ProgressUpdate> (MessageType::ProgressUpdate).size(), 298u);
    EXPECT_TRUE (bench.hub.svnNumbers().empty());
    EXPECT_EQ (rig.engine->getState(), Downloader::Idle);
    EXPECT_EQ (rig.pedal.getMessages().size(), 299);

    // The 300th message was tried once, failed, and nothing followed it.
    const auto sends = rig.ports.getSends();
    ASSERT_EQ (sends.size(), 300u);
    EXPECT_TRUE (std::all_of (sends.begin(), sends.end() - 1, [] (auto& s) { return s.delivered; }));
    EXPECT_FALSE (sends.back().delivered);
}

//==============================================================================
// The protocol variants the program does not use, against the pedal's side of them.

struct VariantCase
{
    const char* name;
    bool numeric;
    bool extended;
};

class DownloaderVariantWithPedal : public ::testing::TestWithParam<VariantCase>
{
};

TEST_P (DownloaderVariantWithPedal, AcknowledgedTransferWithEraseReconnectAndQuery)
{
    const auto& c = GetParam();

    VirtualPedal::Options pedalOptions;
    pedalOptions.acknowledgedTransfer = true;
    pedalOptions.eraseTimeMs = 100;
    pedalOptions.numericSvnNumber = c.numeric;
    pedalOptions.svnNumber = "1211";

    Downloader::Options options;
    options.acknowledgedTransfer = true;
    options.legacyDevice = false;
    options.numericSvnNumber = c.numeric;
    options.extendedRequests = c.extended;

    Bench bench (setupOf (pedalOptions, false, options));
    auto& rig = bench.rig;
    ASSERT_TRUE (rig.isPedalReady());
    bench.build();

    bench.hub.requestUpdate();
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return ! bench.hub.svnNumbers().empty(); }, 30000));

    // One erase pause of 500 ms covers the pedal's 100 ms erase.
    EXPECT_EQ (bench.hub.statuses(), (std::vector<int> { 2, 2, 3 }));
    EXPECT_EQ (bench.hub.svnNumbers(), std::vector<juce::String> { "2:1211" });

    const auto received = rig.pedal.getMessages();
    const auto image = rig.imageMessages();
    const auto n = (int) image.size();
    ASSERT_EQ (received.size(), n + 2) << "the image, the finish command and the SVN number request";

    for (int i = 0; i < n; ++i)
        ASSERT_EQ (received[i].bytes, image[(size_t) i]) << "message " << i;

    EXPECT_EQ (received[n].kind, VirtualPedal::Kind::finish);
    EXPECT_EQ (received[n + 1].kind, VirtualPedal::Kind::svnNumberRequest);
    EXPECT_EQ (received[n + 1].bytes.size(), c.extended ? 11 : 8);
    EXPECT_TRUE (rig.pedal.getSummary().isSuccess()) << rig.pedal.getSummary().toString();

    // The link was closed after the transfer and opened again for the query.
    EXPECT_EQ (rig.ports.getClosings().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P (Variants, DownloaderVariantWithPedal,
                          ::testing::Values (VariantCase { "Text", false, false },
                                             VariantCase { "Numeric", true, false },
                                             VariantCase { "ExtendedText", false, true }),
                          [] (const ::testing::TestParamInfo<VariantCase>& p) { return std::string (p.param.name); });
