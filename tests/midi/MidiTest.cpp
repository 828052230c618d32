#include "support/Bytes.h"
#include "midi/DeviceProtocol.h"
#include "midi/Midi.h"
#include "virtual-pedal/MemoryPortSystem.h"
#include "virtual-pedal/VirtualPedal.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace
{
using testing_support::Bytes;
using testing_support::toArray;
using testing_support::toVector;
using virtual_pedal::MemoryPortSystem;

constexpr int zarmin3 = 0x22;

Bytes toVector (const juce::MidiMessage& m)
{
    return Bytes (m.getRawData(), m.getRawData() + m.getRawDataSize());
}

using Events = std::vector<juce::String>;

Events eventsOf (const MemoryPortSystem& system)
{
    const auto events = system.getEvents();
    return Events (events.begin(), events.end());
}

/** A reply as the pedal sends it: F0h, the device header for the model, the command, the payload, F7h. */
juce::MidiMessage pedalReply (int model, juce::uint8 command, const Bytes& payload = {})
{
    auto body = toArray (payload);
    body.insert (0, command);
    const auto bytes = pedal::message (model, body);
    return juce::MidiMessage (bytes.begin(), bytes.size());
}

/** A device made by hand on the in-memory ports: one pair with one name, recording what the host
    sends, replying only when told to. */
struct HandDevice
{
    HandDevice (MemoryPortSystem& s, const juce::String& name)
        : system (s), input (s.addInput (name)), output (s.addOutput (name))
    {
    }

    void reply (const juce::MidiMessage& m)
    {
        system.sendToHost (input, m);
        ASSERT_TRUE (system.waitUntilDelivered());
    }

    std::vector<Bytes> received() const
    {
        std::vector<Bytes> list;

        for (const auto& m : system.getSentTo (output))
            list.push_back (toVector (m));

        return list;
    }

    MemoryPortSystem& system;
    const juce::String input, output;
};

//==================================================================================================
// Finding the pedal by its port name.

TEST (MidiLink, FindsNothingWithoutPorts)
{
    MemoryPortSystem system;
    midi::Midi link (system);

    EXPECT_FALSE (link.findDevice (zarmin3));

    juce::String name ("stale");
    link.getDeviceName (name);
    EXPECT_TRUE (name.isEmpty());
    EXPECT_TRUE (system.getEvents().isEmpty());
    EXPECT_FALSE (link.send ({ 0x41 }));
}

TEST (MidiLink, NamesThatDifferInLetterCaseAreNoPair)
{
    MemoryPortSystem system;
    system.addInput ("Zarmin3 Boot");
    system.addOutput ("zarmin3 boot");
    midi::Midi link (system);

    EXPECT_FALSE (link.findDevice (zarmin3));
    EXPECT_TRUE (system.getEvents().isEmpty()) << "nothing may be opened";
}

TEST (MidiLink, AcceptsBootInCapitalsAndKeepsTheSystemsSpelling)
{
    MemoryPortSystem system;
    HandDevice device (system, "ZARMIN3 BOOT");
    midi::Midi link (system);

    ASSERT_TRUE (link.findDevice (zarmin3));

    juce::String name;
    link.getDeviceName (name);
    EXPECT_EQ (name, "ZARMIN3 BOOT");
    EXPECT_EQ (eventsOf (system), Events ({ "open input " + device.input,
                                                        "start input " + device.input,
                                                        "open output " + device.output }));
    EXPECT_TRUE (device.received().empty()) << "the name alone decides: no probe";
}

// The pedal's names as its own ports and as the port Linux's USB MIDI driver makes for it (its USB
// product string and "MIDI 1").
TEST (MidiLink, ANonBootPairIsOpenedStartedStoppedAndClosedAndTheSearchGoesOn)
{
    const std::pair<const char*, const char*> names[] = { { "Zarmin3", "Zarmin3 Boot" },
                                                          { "Zarmin3 MIDI 1", "Zarmin3 Boot MIDI 1" } };

    for (const auto& [otherName, pedalName] : names)
    {
        SCOPED_TRACE (pedalName);
        MemoryPortSystem system;
        HandDevice other (system, otherName);
        HandDevice pedal (system, pedalName);
        midi::Midi link (system);

        ASSERT_TRUE (link.findDevice (zarmin3));

        juce::String name;
        link.getDeviceName (name);
        EXPECT_EQ (name, pedalName);
        EXPECT_EQ (eventsOf (system), Events ({ "open input " + other.input,
                                                "start input " + other.input,
                                                "open output " + other.output,
                                                "stop input " + other.input,
                                                "close input " + other.input,
                                                "close output " + other.output,
                                                "open input " + pedal.input,
                                                "start input " + pedal.input,
                                                "open output " + pedal.output }));
    }
}

TEST (MidiLink, OfTwoAcceptedPairsTheOneWhoseInputComesFirstWins)
{
    MemoryPortSystem system;
    // Inputs listed B, A; outputs listed A, B.
    const auto inputB = system.addInput ("B Boot");
    system.addInput ("A Boot");
    system.addOutput ("A Boot");
    const auto outputB = system.addOutput ("B Boot");
    midi::Midi link (system);

    ASSERT_TRUE (link.findDevice (zarmin3));

    juce::String name;
    link.getDeviceName (name);
    EXPECT_EQ (name, "B Boot");
    ASSERT_TRUE (link.send ({ 0x41 }));
    EXPECT_EQ (system.getSentTo (outputB).size(), 1);
}

TEST (MidiLink, AnInputThatCannotBeOpenedSkipsThePair)
{
    MemoryPortSystem system;
    HandDevice broken (system, "First Boot");
    HandDevice pedal (system, "Second Boot");
    system.refuseOpening (broken.input);
    midi::Midi link (system);

    ASSERT_TRUE (link.findDevice (zarmin3));

    juce::String name;
    link.getDeviceName (name);
    EXPECT_EQ (name, "Second Boot");
}

TEST (MidiLink, AnOutputThatCannotBeOpenedStillAcceptsThePairButNothingCanBeSent)
{
    MemoryPortSystem system;
    HandDevice pedal (system, "Zarmin3 Boot");
    system.refuseOpening (pedal.output);
    midi::Midi link (system);

    ASSERT_TRUE (link.findDevice (zarmin3));

    juce::String name;
    link.getDeviceName (name);
    EXPECT_EQ (name, "Zarmin3 Boot");

    juce::Array<juce::uint8> reply { 0x99 };
    EXPECT_FALSE (link.send ({ 0x41 }));
    EXPECT_FALSE (link.sendAndReceive ({ 0x41 }, reply, 20));
    EXPECT_EQ (toVector (reply), Bytes ({ 0x99 })) << "a failed call leaves the reply as it was";
}

TEST (MidiLink, CloseAndAFailedSearchLeaveTheLinkClosed)
{
    MemoryPortSystem system;
    auto device = std::make_unique<HandDevice> (system, "Zarmin3 Boot");
    midi::Midi link (system);
    ASSERT_TRUE (link.findDevice (zarmin3));

    link.close();
    link.close();   // harmless when closed
    juce::String name;
    link.getDeviceName (name);
    EXPECT_TRUE (name.isEmpty());
    EXPECT_FALSE (link.send ({ 0x41 }));

    // Open again, then the pedal goes and the next search finds nothing: no stale ports, no stale name.
    ASSERT_TRUE (link.findDevice (zarmin3));
    system.removePort (device->input);
    system.removePort (device->output);
    EXPECT_FALSE (link.findDevice (zarmin3));
    link.getDeviceName (name);
    EXPECT_TRUE (name.isEmpty());
    EXPECT_TRUE (system.getEvents().contains ("close input " + device->input));
}

//==================================================================================================
// Sending.

TEST (MidiLink, SendWrapsAnythingThatIsNotAlreadySysEx)
{
    const struct
    {
        Bytes given, sent;
    } cases[] = {
        { { 0xf0, 0x41, 0x42, 0xf7 }, { 0xf0, 0x41, 0x42, 0xf7 } },
        { { 0xf0, 0x00, 0x22, 0x4b, 0x00, 0x22, 0x52, 0x01, 0xf7 }, { 0xf0, 0x00, 0x22, 0x4b, 0x00, 0x22, 0x52, 0x01, 0xf7 } },
        { { 0x41, 0x42 }, { 0xf0, 0x41, 0x42, 0xf7 } },
        { {}, { 0xf0, 0xf7 } },
    };

    MemoryPortSystem system;
    HandDevice pedal (system, "Zarmin3 Boot");
    midi::Midi link (system);
    ASSERT_TRUE (link.findDevice (zarmin3));

    for (const auto& c : cases)
        EXPECT_TRUE (link.send (toArray (c.given)));

    const auto received = pedal.received();
    ASSERT_EQ (received.size(), std::size (cases));

    for (size_t i = 0; i < received.size(); ++i)
        EXPECT_EQ (received[i], cases[i].sent) << "case " << i;
}

TEST (MidiLink, SendFailsOnceThePedalsOutputPortHasGone)
{
    MemoryPortSystem system;
    HandDevice pedal (system, "Zarmin3 Boot");
    midi::Midi link (system);
    ASSERT_TRUE (link.findDevice (zarmin3));
    ASSERT_TRUE (link.send ({ 0x41 }));

    system.removePort (pedal.output);

    juce::Array<juce::uint8> reply;
    EXPECT_FALSE (link.send ({ 0x41 }));
    EXPECT_FALSE (link.sendAndReceive ({ 0x41 }, reply, 2));
}

//==================================================================================================
// Waiting for a data reply: the check before the first pause and after each of the next
// maxPolls - 1 pauses count. The pauses are run by the test, which lets the reply arrive during a
// chosen one.

struct PollingCase
{
    int maxPolls;
    int replyDuringPause;   // 0: no reply at all
    bool taken;
    int pausesTaken;
};

void PrintTo (const PollingCase& c, std::ostream* os)
{
    *os << "maxPolls " << c.maxPolls << ", reply during pause " << c.replyDuringPause;
}

class MidiLinkPolling : public ::testing::TestWithParam<PollingCase> {};

TEST_P (MidiLinkPolling, TakesAReplyOnlyWhenSeenAtOneOfTheChecks)
{
    const auto param = GetParam();
    MemoryPortSystem system;
    HandDevice pedal (system, "Zarmin3 Boot");
    std::vector<int> pauses;

    midi::Midi::Options options;
    options.pause = [&] (int ms)
    {
        pauses.push_back (ms);

        if ((int) pauses.size() == param.replyDuringPause)
            pedal.reply (pedalReply (zarmin3, 0x03, { 0x31 }));
    };

    midi::Midi link (system, options);
    ASSERT_TRUE (link.findDevice (zarmin3));

    juce::Array<juce::uint8> reply { 0x99 };
    EXPECT_EQ (link.sendAndReceive (midi::protocol::svnNumberRequest (zarmin3, false), reply, param.maxPolls), param.taken);
    EXPECT_EQ ((int) pauses.size(), param.pausesTaken);
    EXPECT_EQ (pauses, std::vector<int> (pauses.size(), 10));

    const Bytes expected = param.taken ? Bytes { 0x00, 0x22, 0x4b, 0x00, 0x22, 0x03, 0x31 } : Bytes { 0x99 };
    EXPECT_EQ (toVector (reply), expected);
}

INSTANTIATE_TEST_SUITE_P (Boundary, MidiLinkPolling, ::testing::Values (
    PollingCase { 20, 19, true, 19 },       // seen at the twentieth check
    PollingCase { 20, 20, false, 20 },      // seen only after the twentieth pause
    PollingCase { 20, 1, true, 1 },
    PollingCase { 20, 0, false, 20 },
    PollingCase { 1, 1, false, 1 },
    PollingCase { 2, 1, true, 1 },
    PollingCase { 0, 0, false, 0 },
    PollingCase { -5, 0, false, 0 }));      // no endless wait on a nonsensical count

TEST (MidiLink, TwoDataRepliesDuringOneWaitArriveOneAfterTheOther)
{
    MemoryPortSystem system;
    HandDevice pedal (system, "Zarmin3 Boot");
    midi::Midi::Options options;
    options.pause = [&] (int)
    {
        pedal.reply (pedalReply (zarmin3, 0x03, { 0x31 }));
        pedal.reply (pedalReply (zarmin3, 0x55));
    };
    midi::Midi link (system, options);
    ASSERT_TRUE (link.findDevice (zarmin3));

    juce::Array<juce::uint8> reply;
    ASSERT_TRUE (link.sendAndReceive ({ 0x41 }, reply, 20));
    EXPECT_EQ (toVector (reply), Bytes ({ 0x00, 0x22, 0x4b, 0x00, 0x22, 0x03, 0x31,
                                          0x00, 0x22, 0x4b, 0x00, 0x22, 0x55 }));

    // The next wait starts with an empty buffer.
    ASSERT_TRUE (link.sendAndReceive ({ 0x41 }, reply, 20));
    EXPECT_EQ (reply.size(), 13);
}

TEST (MidiLink, RepliesReachTheirFlagOrTheBufferAndNothingElseDoes)
{
    MemoryPortSystem system;
    HandDevice pedal (system, "Zarmin3 Boot");
    std::vector<juce::MidiMessage> duringPause;
    midi::Midi::Options options;
    options.pause = [&] (int)
    {
        for (const auto& m : duringPause)
            pedal.reply (m);

        duringPause.clear();
    };
    midi::Midi link (system, options);
    ASSERT_TRUE (link.findDevice (zarmin3));
    juce::Array<juce::uint8> reply;

    // Erase-done and package-done set their flags, once per reply; neither is a data reply.
    duringPause = { pedalReply (zarmin3, 0x53), pedalReply (zarmin3, 0x54), pedalReply (zarmin3, 0x01) };
    EXPECT_FALSE (link.sendAndReceive ({ 0x41 }, reply, 3));
    EXPECT_TRUE (link.takeEraseDone());
    EXPECT_FALSE (link.takeEraseDone());
    EXPECT_TRUE (link.takePackageDone());
    EXPECT_FALSE (link.takePackageDone());

    pedal.reply (pedalReply (zarmin3, 0x54));
    EXPECT_TRUE (link.takePackageDone());
    EXPECT_FALSE (link.takePackageDone());
    EXPECT_FALSE (link.takeEraseDone());

    // Another model, another maker, too short, not SysEx: ignored without a trace.
    const juce::uint8 otherMaker[] = { 0xf0, 0x00, 0x22, 0x4c, 0x00, 0x22, 0x54, 0xf7 };
    const juce::uint8 tooShort[] = { 0xf0, 0x00, 0x22, 0x4b, 0x00, 0xf7 };
    duringPause = { pedalReply (zarmin3 + 1, 0x54), pedalReply (zarmin3 + 1, 0x03, { 0x31 }),
                    juce::MidiMessage (otherMaker, (int) sizeof (otherMaker)),
                    juce::MidiMessage (tooShort, (int) sizeof (tooShort)),
                    juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) };
    EXPECT_FALSE (link.sendAndReceive ({ 0x41 }, reply, 3));
    EXPECT_FALSE (link.takePackageDone());
    EXPECT_FALSE (link.takeEraseDone());

    // The header alone (F7h at offset 6) is a data reply of five bytes.
    duringPause = { juce::MidiMessage (std::array<juce::uint8, 7> { 0xf0, 0x00, 0x22, 0x4b, 0x00, 0x22, 0xf7 }.data(), 7) };
    ASSERT_TRUE (link.sendAndReceive ({ 0x41 }, reply, 3));
    EXPECT_EQ (toVector (reply), Bytes ({ 0x00, 0x22, 0x4b, 0x00, 0x22 }));
}

TEST (MidiLink, FlagsSurviveClose)
{
    MemoryPortSystem system;
    HandDevice pedal (system, "Zarmin3 Boot");
    midi::Midi link (system);
    ASSERT_TRUE (link.findDevice (zarmin3));

    pedal.reply (pedalReply (zarmin3, 0x53));
    link.close();
    EXPECT_TRUE (link.takeEraseDone());
}

//==================================================================================================
// Finding the pedal by the identity probe, and the link against the virtual pedal.

struct ProbingLink
{
    explicit ProbingLink (bool extended = false)
    {
        midi::Midi::Options options;
        options.matchBootName = false;
        options.extendedRequests = extended;
        link = std::make_unique<midi::Midi> (system, options);
    }

    MemoryPortSystem system;
    std::unique_ptr<midi::Midi> link;
};

TEST (MidiLink, WithoutNameMatchingAPairIsAcceptedByTheProbe)
{
    for (const bool extended : { false, true })
    {
        ProbingLink probing (extended);
        virtual_pedal::MemoryPedalPorts ports (probing.system);
        virtual_pedal::VirtualPedal::Options options;
        options.name = "Zarmin3";
        virtual_pedal::VirtualPedal pedal (ports, options);
        ASSERT_TRUE (pedal.start());

        ASSERT_TRUE (probing.link->findDevice (zarmin3)) << "extended " << extended;

        juce::String name;
        probing.link->getDeviceName (name);
        EXPECT_EQ (name, "Zarmin3");

        const auto messages = pedal.getMessages();
        ASSERT_EQ (messages.size(), 1);
        EXPECT_EQ (messages[0].kind, virtual_pedal::VirtualPedal::Kind::identityProbe);
        EXPECT_EQ (toVector (messages[0].bytes), toVector (midi::protocol::identityProbeMessage (zarmin3, extended)));
        probing.link->close();
    }
}

TEST (MidiLink, WithoutNameMatchingAPairThatDoesNotAcknowledgeIsClosedAgain)
{
    for (const auto fault : { &virtual_pedal::VirtualPedal::Options::silent,
                              &virtual_pedal::VirtualPedal::Options::wrongModelId,
                              &virtual_pedal::VirtualPedal::Options::wrongHeader,
                              &virtual_pedal::VirtualPedal::Options::garbageReplies })
    {
        ProbingLink probing;
        virtual_pedal::MemoryPedalPorts ports (probing.system);
        virtual_pedal::VirtualPedal::Options options;
        options.*fault = true;
        virtual_pedal::VirtualPedal pedal (ports, options);
        ASSERT_TRUE (pedal.start());

        EXPECT_FALSE (probing.link->findDevice (zarmin3));
        EXPECT_EQ (pedal.getMessages().size(), 1) << "the probe went out";

        const auto events = probing.system.getEvents();
        ASSERT_GE (events.size(), 2);
        EXPECT_TRUE (events[events.size() - 2].startsWith ("close input"));
        EXPECT_TRUE (events[events.size() - 1].startsWith ("close output"));
    }
}

TEST (MidiLink, WithoutNameMatchingAnOutputThatCannotBeOpenedSkipsThePair)
{
    ProbingLink probing;
    HandDevice device (probing.system, "Zarmin3");
    probing.system.refuseOpening (device.output);

    EXPECT_FALSE (probing.link->findDevice (zarmin3));
    EXPECT_TRUE (probing.system.getEvents().contains ("close input " + device.input));
}

TEST (MidiLink, SendFailsAfterTheVirtualPedalVanished)
{
    MemoryPortSystem system;
    virtual_pedal::MemoryPedalPorts ports (system);
    virtual_pedal::VirtualPedal::Options options;
    options.vanishAfterMessages = 3;
    virtual_pedal::VirtualPedal pedal (ports, options);
    ASSERT_TRUE (pedal.start());

    midi::Midi link (system);
    ASSERT_TRUE (link.findDevice (zarmin3));

    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (link.send ({ 0x41 }));

    ASSERT_TRUE (pedal.waitForVanish (5000));
    EXPECT_FALSE (link.send ({ 0x41 }));
    EXPECT_FALSE (link.findDevice (zarmin3));
}

} // namespace
