// The engine with the real MIDI link, the real model and the built-in image, talking to the virtual
// pedal over in-memory ports.

#include "downloader/EngineFakes.h"
#include "midi/Midi.h"
#include "model/Firmware.h"
#include "model/Model.h"
#include "model/TestImages.h"
#include "support/CpuTime.h"
#include "virtual-pedal/VirtualPedal.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace engine_test;
using downloader::Downloader;
using message::MessageType;
using virtual_pedal::MemoryPedalPorts;
using virtual_pedal::MemoryPortSystem;
using virtual_pedal::VirtualPedal;

namespace
{

/** The link's ports, with every message that goes out recorded as it is handed to the port (inside the
    link's send), and the moment the output is closed. */
class RecordingPorts final : public midi::MidiPorts
{
public:
    explicit RecordingPorts (midi::MidiPorts& innerPorts) : inner (innerPorts) {}

    struct Send
    {
        double at;
        Bytes bytes;
        bool delivered;
    };

    std::vector<Send> getSends() const
    {
        const std::lock_guard<std::mutex> l (lock);
        return sends;
    }

    std::vector<double> getOutputClosings() const
    {
        const std::lock_guard<std::mutex> l (lock);
        return outputClosings;
    }

    juce::Array<juce::MidiDeviceInfo> getInputs() override { return inner.getInputs(); }
    juce::Array<juce::MidiDeviceInfo> getOutputs() override { return inner.getOutputs(); }

    std::unique_ptr<Input> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override
    {
        return inner.openInput (identifier, callback);
    }

    std::unique_ptr<Output> openOutput (const juce::String& identifier) override
    {
        auto output = inner.openOutput (identifier);
        return output == nullptr ? nullptr : std::make_unique<RecordingOutput> (*this, std::move (output));
    }

private:
    class RecordingOutput final : public Output
    {
    public:
        RecordingOutput (RecordingPorts& o, std::unique_ptr<Output> i) : owner (o), inner (std::move (i)) {}

        ~RecordingOutput() override
        {
            const auto at = juce::Time::getMillisecondCounterHiRes();
            const std::lock_guard<std::mutex> l (owner.lock);
            owner.outputClosings.push_back (at);
        }

        bool sendNow (const juce::MidiMessage& message) override
        {
            const auto at = juce::Time::getMillisecondCounterHiRes();
            const auto delivered = inner->sendNow (message);
            Bytes bytes;
            bytes.addArray (message.getRawData(), message.getRawDataSize());

            const std::lock_guard<std::mutex> l (owner.lock);
            owner.sends.push_back ({ at, bytes, delivered });
            return delivered;
        }

    private:
        RecordingPorts& owner;
        std::unique_ptr<Output> inner;
    };

    midi::MidiPorts& inner;
    mutable std::mutex lock;
    std::vector<Send> sends;
    std::vector<double> outputClosings;
};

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

/** The embedded image cut into its SysEx messages. */
Image messagesOf (FirmwareBaseClass& firmware)
{
    Image result;
    Bytes current;

    for (juce::int32 i = 0; i < firmware.getSize(); ++i)
    {
        current.add (firmware.getData()[i]);

        if (firmware.getData()[i] == 0xf7)
        {
            result.push_back (current);
            current.clearQuick();
        }
    }

    return result;
}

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

/** Everything between the engine and the virtual pedal, assembled as the program assembles it. */
struct Rig
{
    explicit Rig (VirtualPedal::Options pedalOptions)
        : pedalPorts (system), pedal (pedalPorts, pedalOptions)
    {
        pedalReady = pedal.start();
    }

    /** Builds the engine on the real link and the model; then finds the pedal as the program does at
        start-up, with the model identifier taken from the image. */
    void build (bool autoUpdate, const Downloader::Options& options, FirmwareBaseClass* image = nullptr)
    {
        link = std::make_unique<midi::Midi> (ports);
        model = std::make_unique<model::Model> (&hub, image != nullptr ? image : &firmware);
        engine = std::make_unique<Downloader> (&hub, link.get(), autoUpdate, options);
        hub.model = model.get();
        hub.engine = engine.get();

        engine->sendMessage (new message::ModelIdResponse (firmware.getData()[5]));
        testing_support::pumpUntil ([this] { return ! hub.kept.empty(); });
    }

    juce::String foundName() const
    {
        const auto found = hub.all<message::DeviceFound> (MessageType::DeviceFound);
        return found.empty() ? juce::String ("(not found)") : found.front()->getDeviceName();
    }

    MemoryPortSystem system;
    RecordingPorts ports { system };
    MemoryPedalPorts pedalPorts;
    VirtualPedal pedal;
    bool pedalReady = false;

    FirmwareClass firmware;
    Hub hub;
    std::unique_ptr<midi::Midi> link;
    std::unique_ptr<model::Model> model;
    std::unique_ptr<Downloader> engine;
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

    Rig rig ({});
    ASSERT_TRUE (rig.pedalReady);
    rig.build (autoUpdate, {});
    ASSERT_EQ (rig.foundName(), "Zarmin3 Boot");

    const auto image = messagesOf (rig.firmware);
    ASSERT_EQ (image.size(), 632u);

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
    rig.hub.requestUpdate();
    ASSERT_TRUE (testing_support::pumpUntil ([&] { sampleEngineCpu(); return ! rig.hub.svnNumbers().empty(); }, 60000));
    const auto cpuUsed = testing_support::processCpuMs() - cpuBefore;
    ASSERT_TRUE (rig.pedal.waitForMessages (632, 5000));
    testing_support::pumpFor (50);

    // The pedal got every message of the image, byte for byte, and nothing else.
    const auto received = rig.pedal.getMessages();
    ASSERT_EQ (received.size(), 632);
    for (size_t i = 0; i < image.size(); ++i)
        ASSERT_EQ (received[(int) i].bytes, image[i]) << "message " << i;

    const auto rebuilt = rig.pedal.getImage();
    ASSERT_EQ (rebuilt.size(), rig.firmware.getSize());
    EXPECT_EQ (std::memcmp (rebuilt.begin(), rig.firmware.getData(), (size_t) rebuilt.size()), 0);
    EXPECT_TRUE (rig.pedal.getSummary().isSuccess()) << rig.pedal.getSummary().toString();

    // On the sender's side: the first data message right after the start message, then never less than
    // the pause between two messages, and one more pause before the link is closed.
    const auto sends = rig.ports.getSends();
    ASSERT_EQ (sends.size(), 632u);
    EXPECT_TRUE (std::all_of (sends.begin(), sends.end(), [] (auto& s) { return s.delivered; }));
    EXPECT_LT (sends[1].at - sends[0].at, pause / 2) << "no pause after the start message";

    std::vector<double> senderGaps, pedalGaps;
    for (size_t i = 2; i < sends.size(); ++i)
    {
        senderGaps.push_back (sends[i].at - sends[i - 1].at);
        pedalGaps.push_back (received[(int) i].arrivalMs - received[(int) i - 1].arrivalMs);
    }

    const auto closings = rig.ports.getOutputClosings();
    ASSERT_EQ (closings.size(), 1u);
    const auto pauseAfterLast = closings.back() - sends.back().at;

    const auto sender = statisticsOf (senderGaps);
    const auto atPedal = statisticsOf (pedalGaps);
    const auto total = closings.back() - sends[1].at;
    const auto floor = 631 * pause;

    std::printf ("pause %.0f ms: sender gaps min %.3f / median %.3f / max %.3f ms; pedal gaps min %.3f / median %.3f / max %.3f ms\n",
                 pause, sender.min, sender.median, sender.max, atPedal.min, atPedal.median, atPedal.max);
    std::printf ("pause %.0f ms: 631 messages and their pauses took %.1f ms, floor %.0f ms (+%.3f %%)\n",
                 pause, total, floor, (total / floor - 1.0) * 100.0);
    std::printf ("pause %.0f ms: CPU of the engine's thread %.1f ms (%.3f %% of one core); whole test process %.0f ms\n",
                 pause, engineCpu, engineCpu / total * 100.0, cpuUsed);

    EXPECT_GT (engineCpu, 0.0) << "the engine's thread was not found";
    EXPECT_GE (sender.min, pause) << "a gap shorter than the pause";
    EXPECT_GE (pauseAfterLast, pause);
    EXPECT_GE (total, floor);

    // The in-memory service hands messages over on a thread of its own, so the gaps the pedal sees vary by
    // that thread's wake-up times. What holds exactly there: no message arrives sooner than a pause after
    // the one before it went out.
    for (size_t i = 2; i < sends.size(); ++i)
        ASSERT_GE (received[(int) i].arrivalMs, sends[i - 1].at + pause) << "message " << i;

    // What the controller hears: status 3, a progress report per message, the legacy marker.
    EXPECT_EQ (rig.hub.statuses(), std::vector<int> { 3 });
    EXPECT_EQ (rig.hub.all<message::ProgressUpdate> (MessageType::ProgressUpdate).size(), 631u);
    EXPECT_EQ (rig.hub.svnNumbers(), std::vector<juce::String> { "2:VERYOLDLEGACY" });
}

INSTANTIATE_TEST_SUITE_P (Pace, DownloaderWithPedal, ::testing::Values (true, false),
                          [] (const ::testing::TestParamInfo<bool>& p) { return p.param ? "Automatic40ms" : "Interactive50ms"; });

//==============================================================================
TEST (DownloaderWithPedal, EmptyImageSendsAnEmptySysExAndEndsAsUsual)
{
    Rig rig ({});
    ASSERT_TRUE (rig.pedalReady);
    testing_support::TestImage empty ({});
    rig.build (false, {}, &empty);

    rig.hub.requestUpdate();
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return ! rig.hub.svnNumbers().empty(); }));
    ASSERT_TRUE (rig.pedal.waitForMessages (1, 5000));
    testing_support::pumpFor (50);

    const auto received = rig.pedal.getMessages();
    ASSERT_EQ (received.size(), 1);
    EXPECT_EQ (received[0].bytes, (Bytes { 0xf0, 0xf7 }));
    EXPECT_EQ (rig.hub.statuses(), std::vector<int> { 3 });
    EXPECT_TRUE (rig.hub.all<message::ProgressUpdate> (MessageType::ProgressUpdate).empty());
    EXPECT_EQ (rig.hub.svnNumbers(), std::vector<juce::String> { "2:VERYOLDLEGACY" });
}

//==============================================================================
// Sends that fail end the update as a failure.

TEST (DownloaderWithPedal, OutputThatNeverOpenedFailsTheUpdate)
{
    Rig rig ({});
    ASSERT_TRUE (rig.pedalReady);

    // The link accepts the pair by its name even when the output cannot be opened.
    rig.system.refuseOpening (rig.pedalPorts.getHostOutputIdentifier());
    rig.build (false, {});
    ASSERT_EQ (rig.foundName(), "Zarmin3 Boot");

    rig.hub.requestUpdate();
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return ! rig.hub.statuses().empty(); }));
    testing_support::pumpFor (200);

    EXPECT_EQ (rig.hub.statuses(), std::vector<int> { 1 });
    EXPECT_TRUE (rig.hub.all<message::ProgressUpdate> (MessageType::ProgressUpdate).empty());
    EXPECT_TRUE (rig.hub.svnNumbers().empty());
    EXPECT_EQ (rig.engine->getState(), Downloader::Idle);
    EXPECT_TRUE (rig.ports.getSends().empty());
    EXPECT_TRUE (rig.pedal.getMessages().isEmpty());
}

TEST (DownloaderWithPedal, PedalThatVanishesAtMessage300FailsTheUpdate)
{
    FakeClock clock;
    VirtualPedal::Options pedalOptions;
    pedalOptions.vanishAfterMessages = 299;
    Rig rig (pedalOptions);
    ASSERT_TRUE (rig.pedalReady);

    // The engine's pauses take no time here; each one waits instead until the pedal has taken the
    // message, and, once it has had 299, until its ports are gone.
    clock.onPause = [&rig]
    {
        rig.system.waitUntilDelivered();

        if (rig.pedal.getMessages().size() >= 299)
            rig.pedal.waitForVanish (5000);
    };

    Downloader::Options options;
    options.clock = &clock;
    rig.build (true, options);

    rig.hub.requestUpdate();
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return rig.hub.statuses().size() >= 2; }, 20000));
    testing_support::pumpFor (200);

    EXPECT_EQ (rig.hub.statuses(), (std::vector<int> { 3, 1 }));
    EXPECT_EQ (rig.hub.all<message::ProgressUpdate> (MessageType::ProgressUpdate).size(), 298u);
    EXPECT_TRUE (rig.hub.svnNumbers().empty());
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
    Rig rig (pedalOptions);
    ASSERT_TRUE (rig.pedalReady);

    Downloader::Options options;
    options.acknowledgedTransfer = true;
    options.legacyDevice = false;
    options.numericSvnNumber = c.numeric;
    options.extendedRequests = c.extended;
    rig.build (false, options);

    rig.hub.requestUpdate();
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return ! rig.hub.svnNumbers().empty(); }, 30000));
    testing_support::pumpFor (50);

    // One erase pause of 500 ms covers the pedal's 100 ms erase.
    EXPECT_EQ (rig.hub.statuses(), (std::vector<int> { 2, 2, 3 }));
    EXPECT_EQ (rig.hub.svnNumbers(), std::vector<juce::String> { "2:1211" });

    const auto received = rig.pedal.getMessages();
    const auto image = messagesOf (rig.firmware);
    ASSERT_EQ (received.size(), 632 + 2) << "the image, the finish command and the SVN number request";

    for (size_t i = 0; i < image.size(); ++i)
        ASSERT_EQ (received[(int) i].bytes, image[i]) << "message " << i;

    EXPECT_EQ (received[632].kind, VirtualPedal::Kind::finish);
    EXPECT_EQ (received[633].kind, VirtualPedal::Kind::svnNumberRequest);
    EXPECT_EQ (received[633].bytes.size(), c.extended ? 11 : 8);
    EXPECT_TRUE (rig.pedal.getSummary().isSuccess()) << rig.pedal.getSummary().toString();

    // The link was closed after the transfer and opened again for the query.
    EXPECT_EQ (rig.ports.getOutputClosings().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P (Variants, DownloaderVariantWithPedal,
                          ::testing::Values (VariantCase { "Text", false, false },
                                             VariantCase { "Numeric", true, false },
                                             VariantCase { "ExtendedText", false, true }),
                          [] (const ::testing::TestParamInfo<VariantCase>& p) { return std::string (p.param.name); });
