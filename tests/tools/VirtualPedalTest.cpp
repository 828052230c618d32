/*
 * Tests the virtual pedal by talking to it through the updater's own MIDI link over in-memory
 * ports. Most tests set the pedal's options, build a `Bench`, send the messages of a small test
 * image and then read the pedal's record, rebuilt image and summary. The pedal works
 * asynchronously, so a test first waits for a message count, the end or a flag and only then
 * judges. Several tests depend on real time, with busy periods chosen well above or below the gaps
 * between sends.
 */
#include "support/Bytes.h"
#include "midi/DeviceProtocol.h"
#include "midi/Midi.h"
#include "model/TestImages.h"
#include "virtual-pedal/VirtualPedal.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace
{
using testing_support::Bytes;
using testing_support::toArray;
using testing_support::toVector;
using virtual_pedal::MemoryPedalPorts;
using virtual_pedal::MemoryPortSystem;
using virtual_pedal::VirtualPedal;
using Kind = VirtualPedal::Kind;

// The model id the tests put into the messages they build; with it a message starts F0h 00h 22h
// 4Bh 00h 22h.
constexpr int zarmin3 = 0x22;

/** F0h, the device header, the bytes, F7h. */
juce::Array<juce::uint8> message (int model, const Bytes& commandAndArguments)
{
    return pedal::message (model, toArray (commandAndArguments));
}

/** The pedal on in-memory ports, and the updater's MIDI link already connected to it. */
struct Bench
{
    // Connects in two steps, pedal first, because the link can only find ports that are open; if
    // the pedal fails to start, the search is skipped. The result goes into `started`, since
    // gtest's ASSERT macros cannot be used in a constructor; each test must assert it before going
    // on.
    explicit Bench (const VirtualPedal::Options& options) : pedal (ports, options)
    {
        started = pedal.start() && link.findDevice (options.modelId);
    }

    /** Waits for a flag the way the update engine does: polls until it is set or the time is up. */
    static bool pollFor (const std::function<bool()>& flag, int timeoutMs)
    {
        // A true answer ends the polling at once and the flag is not asked again, which suits the
        // `take` calls that are used up by being read. Once the time is up the result is false
        // without a last look, and a timeout of 0 never asks at all.
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            if (flag())
                return true;

            juce::Thread::sleep (2);
        }

        return false;
    }

    // The order of these members matters: the ports and the link are built on the system and the
    // pedal on the ports, and destruction runs in reverse, so the port system goes last.
    MemoryPortSystem system;
    MemoryPedalPorts ports { system };
    VirtualPedal pedal;
    midi::Midi link { system };
    bool started = false;
};

//==================================================================================================
TEST (VirtualPedal, PacksEightToSevenSoThatTheUpdaterUnpacksTheSameBytes)
{
    // The example of the protocol, and every group length with high bits in varying places.
    EXPECT_EQ (toVector (virtual_pedal::pack8to7 (toArray ({ 0x81, 0x02, 0x03, 0x04, 0x05, 0x06, 0x87, 0x08 }))),
               Bytes ({ 0x41, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00, 0x08 }));

    // Sizes 0 to 17 cover empty input, every partial group, and two full groups of seven with up
    // to three bytes over.
    for (int size = 0; size <= 17; ++size)
    {
        Bytes bytes;

        // Spreads the high bits about: size 3 gives 51, 104 and 157, of which only the last has
        // its top bit set.
        for (int i = 0; i < size; ++i)
            bytes.push_back ((juce::uint8) ((i * 53 + size * 17) & 0xff));

        const auto packed = virtual_pedal::pack8to7 (toArray (bytes));
        // Each group of seven, full or not, gains one leading byte that holds the high bits, so 7
        // bytes become 8 and 8 become 10. In the example above, 41h has bit 0 set for 81h and bit
        // 6 set for 87h.
        EXPECT_EQ (packed.size(), size + (size + 6) / 7) << "size " << size;

        // Bytes inside a SysEx message must stay below 80h, as higher values are status bytes.
        for (auto b : packed)
            EXPECT_LT (b, 0x80);

        EXPECT_EQ (toVector (midi::protocol::unpack8to7 (packed.begin(), packed.size())), bytes) << "size " << size;
    }
}

// The good case: a 30 ms pause after each message leaves the 10 ms flash time behind, so nothing
// is refused.
TEST (VirtualPedal, RebuildsAWellPacedImageAndJudgesItSound)
{
    VirtualPedal::Options options;
    options.flashTimeMs = 10;
    Bench bench (options);
    ASSERT_TRUE (bench.started);

    const auto image = testing_support::imageMessages (4);
    juce::Array<juce::uint8> whole;

    for (const auto& m : image)
    {
        // The expected image is the messages joined as sent, start and end included, not just the
        // data they carry.
        whole.addArray (m);
        ASSERT_TRUE (bench.link.send (m));
        juce::Thread::sleep (30);
    }

    ASSERT_TRUE (bench.pedal.waitForEnd (5000));
    EXPECT_EQ (toVector (bench.pedal.getImage()), toVector (whole));

    const auto summary = bench.pedal.getSummary();
    EXPECT_TRUE (summary.isSuccess()) << summary.toString();
    // Four data messages plus the start and the end.
    EXPECT_EQ (summary.messages, 6);
    EXPECT_EQ (summary.bytes, whole.size());
    EXPECT_EQ (summary.imageSha256, juce::SHA256 (whole.begin(), (size_t) whole.size()).toHexString());
    EXPECT_EQ (summary.pacingViolations, 0);
    EXPECT_GT (summary.gapMinMs, 0.0);
    EXPECT_LE (summary.gapMinMs, summary.gapMedianMs);
    EXPECT_LE (summary.gapMedianMs, summary.gapMaxMs);

    // Every message is on record with its arrival time, in order.
    const auto messages = bench.pedal.getMessages();
    ASSERT_EQ (messages.size(), 6);
    EXPECT_EQ (messages.getFirst().kind, Kind::start);
    EXPECT_EQ (messages[1].kind, Kind::data);
    EXPECT_EQ (messages.getLast().kind, Kind::end);

    // Equal times are accepted, since two messages may be stamped alike on a coarse clock.
    for (int i = 1; i < messages.size(); ++i)
        EXPECT_GE (messages[i].arrivalMs, messages[i - 1].arrivalMs);
}

TEST (VirtualPedal, RefusesMessagesThatArriveWhileTheFlashIsBusy)
{
    VirtualPedal::Options options;
    // Long enough for the remaining messages to arrive within the first write even on a slow
    // machine.
    options.flashTimeMs = 500;
    Bench bench (options);
    ASSERT_TRUE (bench.started);

    for (const auto& m : testing_support::imageMessages (2))
        ASSERT_TRUE (bench.link.send (m));

    // The start message keeps nothing busy (no erase time), so the first data message is taken; the
    // second data message and the end arrive while it is still being written.
    ASSERT_TRUE (bench.pedal.waitForMessages (4, 5000));
    // Refused messages count as arrived, which is why the wait for four above ends although two of
    // them were turned away.
    const auto summary = bench.pedal.getSummary();
    EXPECT_EQ (summary.pacingViolations, 2);
    EXPECT_FALSE (summary.imageComplete);
    EXPECT_FALSE (summary.isSuccess());
    // Only the start message of 9 bytes and the first data message of 160 bytes were kept.
    EXPECT_EQ (bench.pedal.getImage().size(), 9 + 160);
    EXPECT_FALSE (bench.pedal.getMessages()[1].refused) << "the first data message follows the start at once";
    EXPECT_TRUE (bench.pedal.getMessages()[2].refused);
}

// Unlike the test above, the end message is accepted here, so completeness has to come from the
// content and not from the end having been seen.
TEST (VirtualPedal, AnImageWithARefusedMessageIsIncompleteEvenThoughItsEndArrived)
{
    VirtualPedal::Options options;
    options.flashTimeMs = 50;
    Bench bench (options);
    ASSERT_TRUE (bench.started);
    const auto image = testing_support::imageMessages (2);

    ASSERT_TRUE (bench.link.send (image[0]));
    ASSERT_TRUE (bench.link.send (image[1]));
    ASSERT_TRUE (bench.link.send (image[2]));     // at once: the flash is still busy with image[1]
    // Outlasts the 50 ms write of image[1], so the end message finds the flash idle again.
    juce::Thread::sleep (150);
    ASSERT_TRUE (bench.link.send (image[3]));

    ASSERT_TRUE (bench.pedal.waitForEnd (5000));
    const auto summary = bench.pedal.getSummary();
    EXPECT_EQ (summary.pacingViolations, 1);
    EXPECT_FALSE (summary.imageComplete);
    EXPECT_FALSE (summary.isSuccess());
    // Start, first data message and end make 178 bytes; the refused second data message leaves a
    // hole of 160.
    EXPECT_EQ (bench.pedal.getImage().size(), 9 + 160 + 9);
}

TEST (VirtualPedal, TakesNoDataWhileErasingAndReportsTheEraseDone)
{
    VirtualPedal::Options options;
    options.eraseTimeMs = 400;
    Bench bench (options);
    ASSERT_TRUE (bench.started);
    const auto image = testing_support::imageMessages (1);

    ASSERT_TRUE (bench.link.send (image[0]));
    ASSERT_TRUE (bench.link.send (image[1]));
    ASSERT_TRUE (bench.pedal.waitForMessages (2, 5000));
    // Has to be asked while the 400 ms erase still runs: both messages have arrived by now, but
    // the report is not due yet.
    EXPECT_FALSE (bench.link.takeEraseDone());
    EXPECT_TRUE (bench.pedal.getMessages()[1].refused);

    // The report comes by itself once the erase is over; nothing more is sent to prompt it.
    EXPECT_TRUE (Bench::pollFor ([&] { return bench.link.takeEraseDone(); }, 5000));
    EXPECT_EQ (bench.pedal.getSummary().pacingViolations, 1);
}

TEST (VirtualPedal, AcknowledgesEachDataAndEndMessageWhenAsked)
{
    VirtualPedal::Options options;
    options.acknowledgedTransfer = true;
    Bench bench (options);
    ASSERT_TRUE (bench.started);
    const auto image = testing_support::imageMessages (3);

    ASSERT_TRUE (bench.link.send (image[0]));
    // The data may only follow once the erase is reported done, or the pedal would refuse it.
    ASSERT_TRUE (Bench::pollFor ([&] { return bench.link.takeEraseDone(); }, 2500));

    // Starts at 1 because the start message is answered by erase-done and not by package-done.
    // Waiting for each answer before the next send paces the transfer without any sleep.
    for (size_t i = 1; i < image.size(); ++i)
    {
        ASSERT_TRUE (bench.link.send (image[i]));
        EXPECT_TRUE (Bench::pollFor ([&] { return bench.link.takePackageDone(); }, 2500)) << "message " << i;
    }

    EXPECT_FALSE (bench.link.takePackageDone()) << "one package-done per message, none for the start";

    juce::Array<juce::uint8> reply;
    EXPECT_TRUE (bench.link.sendAndReceive (midi::protocol::finishCommand (zarmin3), reply, 20));
    // The reply is handed over without its F0h and F7h: the five header bytes, then 55h.
    EXPECT_EQ (toVector (reply), Bytes ({ 0x00, 0x22, 0x4b, 0x00, 0x22, 0x55 }));
    EXPECT_TRUE (bench.pedal.getSummary().isSuccess());
}

TEST (VirtualPedal, AnswersTheSvnNumberAsTextOrAsAValue)
{
    // Runs all four combinations of text or value answer with plain or extended request, each on a
    // fresh bench so that no earlier message is on record.
    for (const bool numeric : { false, true })
    {
        for (const bool extended : { false, true })
        {
            VirtualPedal::Options options;
            options.numericSvnNumber = numeric;
            options.svnNumber = numeric ? "1000" : "1.4.08-r1211";
            Bench bench (options);
            ASSERT_TRUE (bench.started);

            juce::Array<juce::uint8> reply;
            ASSERT_TRUE (bench.link.sendAndReceive (midi::protocol::svnNumberRequest (zarmin3, extended), reply, 20));
            // Both forms of answer are unpacked the same way; only the reading of the result as
            // text or as a value differs.
            const auto unpacked = midi::protocol::unpackSvnAnswer (reply);

            if (numeric)
            {
                juce::String number;
                ASSERT_TRUE (midi::protocol::svnNumberAsValue (unpacked, number));
                EXPECT_EQ (number, "1000");
            }
            else
            {
                EXPECT_EQ (midi::protocol::svnNumberAsText (unpacked), "1.4.08-r1211");
            }

            // The request is the first entry, so finding the device has left nothing on the
            // pedal's record.
            EXPECT_EQ (bench.pedal.getMessages()[0].kind, Kind::svnNumberRequest);
        }
    }
}

TEST (VirtualPedal, WithAFaultItsRepliesReachNoFlagAndNoBuffer)
{
    // Each fault is a pointer to a bool member of the options, so one loop can switch on a
    // different fault in each round.
    for (const auto fault : { &VirtualPedal::Options::silent,
                              &VirtualPedal::Options::wrongModelId,
                              &VirtualPedal::Options::wrongHeader,
                              &VirtualPedal::Options::garbageReplies })
    {
        VirtualPedal::Options options;
        // Asks for package-done replies as well, so that both flags checked at the end would have
        // a reason to be set if the fault did not stop them.
        options.acknowledgedTransfer = true;
        options.*fault = true;
        Bench bench (options);
        ASSERT_TRUE (bench.started);

        juce::Array<juce::uint8> reply;
        EXPECT_FALSE (bench.link.sendAndReceive (midi::protocol::svnNumberRequest (zarmin3, false), reply, 20));

        const auto image = testing_support::imageMessages (1);
        ASSERT_TRUE (bench.link.send (image[0]));
        ASSERT_TRUE (bench.link.send (image[1]));
        // Three messages: the SVN number request, the start and one data message.
        EXPECT_TRUE (bench.pedal.waitForMessages (3, 5000)) << "the pedal still takes what arrives";

        // Whatever the pedal answers has gone out and reached the link, however long that took.
        ASSERT_TRUE (bench.pedal.waitForReplies (5000));
        // The pedal must have sent its replies before the wait for delivery means anything.
        // Without both waits, the checks below could pass merely because a reply was still on its
        // way.
        ASSERT_TRUE (bench.system.waitUntilDelivered());
        EXPECT_FALSE (bench.link.takeEraseDone());
        EXPECT_FALSE (bench.link.takePackageDone());
    }
}

TEST (VirtualPedal, ChecksFramingHeaderModelAndOrder)
{
    VirtualPedal::Options options;
    Bench bench (options);
    ASSERT_TRUE (bench.started);

    // The data message comes first because it must meet a pedal that has seen no start. None of
    // the later cases is a valid start either, so the image stays empty throughout.
    const struct
    {
        Bytes bytes;
        Kind kind;
    } cases[] = {
        { toVector (message (zarmin3, { 0x52, 0x00, 0x10 })), Kind::data },                          // before any start
        { toVector (message (zarmin3 + 1, { 0x51, 0x01 })), Kind::foreign },                         // another model
        { { 0xf0, 0x00, 0x22, 0x4c, 0x00, 0x22, 0x51, 0x01, 0xf7 }, Kind::foreign },                 // another maker
        { { 0xf0, 0x00, 0x22, 0x4b, 0x01, 0x22, 0x51, 0x01, 0xf7 }, Kind::foreign },                 // device byte not 00h
        { { 0xf0, 0x00, 0x22, 0x4b, 0x00, 0x22, 0x52, 0x00, 0x85, 0xf7 }, Kind::malformed },         // a byte of 80h or above
        { { 0xf0, 0x00, 0x22, 0x4b, 0x00, 0x22, 0x51, 0x01 }, Kind::malformed },                     // no F7h
        { { 0xf0, 0x00, 0x22, 0x4b, 0xf7 }, Kind::malformed },                                       // too short
        { toVector (message (zarmin3, { 0x60 })), Kind::unknown },                                   // no such command
        { toVector (message (zarmin3, { 0x51, 0x00 })), Kind::unknown },                             // start with the wrong argument
        { toVector (message (zarmin3, { 0x00, 0x01, 0x02, 0x03 })), Kind::unknown },                 // probe with a wrong extension
    };

    for (const auto& c : cases)
        ASSERT_TRUE (bench.link.send (toArray (c.bytes)));

    // Something that is not SysEx at all, straight onto the port.
    auto output = bench.system.openOutput (bench.ports.getHostOutputIdentifier());
    ASSERT_NE (output, nullptr);
    ASSERT_TRUE (output->sendNow (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)));
    output.reset();

    // The ten cases above and the note-on make 11 messages, and each one is expected to count as a
    // fault.
    const auto count = (int) std::size (cases) + 1;
    ASSERT_TRUE (bench.pedal.waitForMessages (count, 5000));
    const auto messages = bench.pedal.getMessages();

    for (int i = 0; i < (int) std::size (cases); ++i)
        EXPECT_EQ (messages[i].kind, cases[i].kind) << "case " << i;

    EXPECT_EQ (messages.getLast().kind, Kind::malformed);

    const auto summary = bench.pedal.getSummary();
    EXPECT_EQ (summary.faults, count);
    EXPECT_EQ (summary.messagesOutsideSysEx, 1) << "the malformed SysEx messages are SysEx all the same";
    // A note-on is three bytes: status, note and velocity.
    EXPECT_EQ (summary.bytesOutsideSysEx, 3);
    EXPECT_FALSE (summary.imageComplete);
    EXPECT_TRUE (bench.pedal.getImage().isEmpty());
}

// Anything but the image's messages spoils a transfer whose image is whole: a foreign SysEx in the middle,
// or channel messages after the end (those that winmm's reset sends on every channel, say), which are
// counted apart, message by message and byte by byte.
TEST (VirtualPedal, AStrayMessageSpoilsAnOtherwiseCompleteTransfer)
{
    const auto foreign = message (zarmin3 + 1, { 0x52, 0x00, 0x01 });
    // Controller 120 on channel 1 and controller 64 on channel 16, three bytes each, which gives
    // the 2 messages and 6 bytes expected below.
    const juce::MidiMessage allNotesOff (0xb0, 0x78, 0x00), sustainOff (0xbf, 0x40, 0x00);

    const struct
    {
        const char* what;
        std::vector<juce::MidiMessage> beforeEnd, afterEnd;
        // The expected counts. Every stray message is a fault, but only those that are not SysEx
        // count as outside, so the foreign SysEx gives 1, 0 and 0.
        int faults, outsideMessages, outsideBytes;
    } cases[] = {
        { "another model's SysEx among the data", { juce::MidiMessage (foreign.begin(), foreign.size()) }, {}, 1, 0, 0 },
        { "two channel messages after the end", {}, { allNotesOff, sustainOff }, 2, 2, 6 },
        { "a clock tick among the data", { juce::MidiMessage::midiClock() }, {}, 1, 1, 1 },
    };

    for (const auto& c : cases)
    {
        VirtualPedal::Options options;
        Bench bench (options);
        ASSERT_TRUE (bench.started) << c.what;
        // The strays go out through an output of their own, next to the link that carries the
        // image.
        auto output = bench.system.openOutput (bench.ports.getHostOutputIdentifier());
        ASSERT_NE (output, nullptr);

        const auto image = testing_support::imageMessages (2);
        ASSERT_TRUE (bench.link.send (image[0]));
        ASSERT_TRUE (bench.link.send (image[1]));

        // Sent after the first data message, so these land in the middle of a running transfer.
        for (const auto& m : c.beforeEnd)
            ASSERT_TRUE (output->sendNow (m));

        ASSERT_TRUE (bench.link.send (image[2]));
        ASSERT_TRUE (bench.link.send (image[3]));

        for (const auto& m : c.afterEnd)
            ASSERT_TRUE (output->sendNow (m));

        // Waits for a count and not for the end, because some strays follow the end message. The
        // image makes 4 messages, so the three cases wait for 5, 6 and 5.
        ASSERT_TRUE (bench.pedal.waitForMessages (4 + (int) (c.beforeEnd.size() + c.afterEnd.size()), 5000)) << c.what;

        const auto summary = bench.pedal.getSummary();
        // Completeness and success are judged apart: the strays leave the image whole, yet the
        // transfer must not pass as a success.
        EXPECT_TRUE (summary.imageComplete) << c.what;
        EXPECT_EQ (summary.faults, c.faults) << c.what;
        EXPECT_EQ (summary.messagesOutsideSysEx, c.outsideMessages) << c.what;
        EXPECT_EQ (summary.bytesOutsideSysEx, c.outsideBytes) << c.what;
        EXPECT_FALSE (summary.isSuccess()) << c.what;
        EXPECT_TRUE (summary.toString().endsWith (juce::String (c.outsideMessages) + " messages (" + juce::String (c.outsideBytes)
                                                  + " bytes) outside SysEx: image complete but the transfer was faulty")) << summary.toString();
    }
}

TEST (VirtualPedal, SummaryLineNamesEveryFigure)
{
    // Filled in by hand, without a pedal, so that the text can be checked against exact figures.
    VirtualPedal::Summary summary;
    summary.messages = 632;
    summary.bytes = 100818;
    summary.imageSha256 = "ab12";
    summary.gapMinMs = 39.94;
    summary.gapMedianMs = 40.1;
    summary.gapMaxMs = 52.0;
    summary.transferMs = 25301.6;
    summary.imageComplete = true;

    // Gaps are shown to one decimal and the transfer time to whole milliseconds, so 39.94 reads
    // 39.9 and 25301.6 reads 25302.
    EXPECT_EQ (summary.toString(), "632 messages, 100818 bytes, image SHA-256 ab12, gaps min 39.9 / median 40.1 / "
                                   "max 52.0 ms, transfer 25302 ms, 0 pacing violations, 0 faults, 0 messages (0 bytes) outside "
                                   "SysEx: image complete");

    // Pacing violations alone are enough to change the verdict, even with no faults and a complete
    // image.
    summary.pacingViolations = 2;
    EXPECT_TRUE (summary.toString().endsWith ("2 pacing violations, 0 faults, 0 messages (0 bytes) outside SysEx: "
                                              "image complete but the transfer was faulty"));
}

// Told to vanish, the pedal unplugs itself: behind a USB device that takes the device away, which
// closing its ports alone would not.
TEST (VirtualPedal, VanishesByUnpluggingItsPorts)
{
    // Passes every call on to the real in-memory ports and counts the unplugs, so the pedal
    // behaves as usual while the test sees which way it left.
    struct UnplugRecordingPorts final : public virtual_pedal::PedalPorts
    {
        explicit UnplugRecordingPorts (PedalPorts& p) : ports (p) {}
        bool open (const juce::String& name, Receiver r) override { return ports.open (name, std::move (r)); }
        void send (const juce::MidiMessage& m) override { ports.send (m); }
        void close() override { ports.close(); }
        void unplug() override { ++unplugs; ports.unplug(); }

        PedalPorts& ports;
        // Atomic because the pedal may unplug on a thread other than the one that reads the count.
        std::atomic<int> unplugs { 0 };
    };

    MemoryPortSystem system;
    MemoryPedalPorts memoryPorts { system };
    UnplugRecordingPorts ports { memoryPorts };
    VirtualPedal::Options options;
    // The start and the first data message reach this limit; the image has four more messages that
    // are not sent.
    options.vanishAfterMessages = 2;
    VirtualPedal pedal (ports, options);
    midi::Midi link { system };
    ASSERT_TRUE (pedal.start() && link.findDevice (zarmin3));

    const auto image = testing_support::imageMessages (4);
    ASSERT_TRUE (link.send (image[0]));
    ASSERT_TRUE (link.send (image[1]));
    ASSERT_TRUE (pedal.waitForVanish (5000));

    // Exactly one, so a pedal that only closed its ports, or unplugged them twice, would fail
    // here.
    EXPECT_EQ (ports.unplugs.load(), 1);
    EXPECT_TRUE (memoryPorts.getHostOutputIdentifier().isEmpty()) << "the ports closed as well";
}

TEST (VirtualPedal, VirtualPortsNeedASequencer)
{
    // The refusal can only be seen where there is no sequencer, so the test is skipped elsewhere.
    if (virtual_pedal::JucePedalPorts::isSequencerAvailable())
        GTEST_SKIP() << "this machine has an ALSA sequencer";

    virtual_pedal::JucePedalPorts ports;
    VirtualPedal pedal (ports, {});
    // A pedal that cannot open its ports has to report it through the return value of `start`,
    // which `Bench` and its callers rely on.
    EXPECT_FALSE (pedal.start());
}

} // namespace
