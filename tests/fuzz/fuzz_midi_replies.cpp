// Arbitrary MIDI arriving at the link while it waits for a reply. The fuzzer's bytes are what a device
// might put on the wire; the framework's own input splitter (the one its ALSA input thread uses) turns
// them into messages, and the in-memory MIDI service of the virtual pedal delivers those on its thread to
// the link's real callback, during a real sendAndReceive. What the link then hands back (the reply, the
// erase-done and package-done flags) is held against the reply rules, worked out here on their own.

#include "midi/DeviceProtocol.h"
#include "midi/Midi.h"
#include "virtual-pedal/MemoryPortSystem.h"

#include <juce_audio_basics/midi/juce_MidiDataConcatenator.h>

#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <vector>

// libFuzzer's entry points.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size);

namespace
{

constexpr int modelId = 0x22;
const char* const portName = "Zarmin3 Boot";

void check (bool condition)
{
    if (! condition)
        std::abort();
}

/** The pedal's input port lives in the in-memory service, so that messages reach the link on the
    service's delivery thread as they would from the operating system. The output is a stand-in: the link's
    request makes the "device" put the prepared messages on the wire, and returns once the link's callback
    has had every one of them. */
class FuzzPorts final : public midi::MidiPorts,
                        private juce::MidiInputCallback
{
public:
    FuzzPorts() : inputIdentifier (system.addInput (portName)) {}

    /** What the device answers to the next request. */
    std::vector<juce::MidiMessage> replies;

    juce::Array<juce::MidiDeviceInfo> getInputs() override { return system.getInputs(); }

    juce::Array<juce::MidiDeviceInfo> getOutputs() override
    {
        return { juce::MidiDeviceInfo (portName, "fuzz-output") };
    }

    std::unique_ptr<Input> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override
    {
        link = &callback;
        return system.openInput (identifier, *this);
    }

    std::unique_ptr<Output> openOutput (const juce::String&) override
    {
        return std::make_unique<AnsweringOutput> (*this);
    }

private:
    class AnsweringOutput final : public Output
    {
    public:
        explicit AnsweringOutput (FuzzPorts& o) : owner (o) {}

        bool sendNow (const juce::MidiMessage&) override
        {
            owner.answer();
            return true;
        }

    private:
        FuzzPorts& owner;
    };

    void answer()
    {
        {
            const std::lock_guard<std::mutex> l (lock);
            delivered = 0;
        }

        for (const auto& m : replies)
            system.sendToHost (inputIdentifier, m);

        std::unique_lock<std::mutex> l (lock);
        deliveredAll.wait (l, [this] { return delivered == replies.size(); });
    }

    // On the service's delivery thread.
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& m) override
    {
        link->handleIncomingMidiMessage (source, m);

        // Woken once, for the last one: a wake-up per message would cost more than the run itself.
        const std::lock_guard<std::mutex> l (lock);

        if (++delivered == replies.size())
            deliveredAll.notify_all();
    }

    virtual_pedal::MemoryPortSystem system;
    const juce::String inputIdentifier;
    juce::MidiInputCallback* link = nullptr;

    std::mutex lock;
    std::condition_variable deliveredAll;
    size_t delivered = 0;
};

/** Collects the messages that the framework's input splitter makes of a byte stream. Partial SysEx
    messages are dropped, as the link leaves the framework's empty handling of them in place. */
struct Collector
{
    void handleIncomingMidiMessage (void*, const juce::MidiMessage& m) { messages.push_back (m); }
    void handlePartialSysexMessage (void*, const juce::uint8*, int, double) {}

    std::vector<juce::MidiMessage> messages;
};

/** What the link must make of the messages. */
struct Expected
{
    juce::Array<juce::uint8> reply;
    bool eraseDone = false;
    bool packageDone = false;
};

Expected expectedFrom (const std::vector<juce::MidiMessage>& messages)
{
    Expected e;

    for (const auto& m : messages)
    {
        if (! m.isSysEx())
            continue;

        const auto* d = m.getSysExData();
        const auto n = m.getSysExDataSize();

        if (n < 5 || d[0] != pedal::manufacturerId[0] || d[1] != pedal::manufacturerId[1]
            || d[2] != pedal::manufacturerId[2] || d[3] != 0x00 || d[4] != modelId)
            continue;

        const auto command = n > 5 ? d[5] : 0xf7;

        if (command == 0x53)
            e.eraseDone = true;
        else if (command == 0x54)
            e.packageDone = true;
        else if (command != 0x01)
            e.reply.addArray (d, n);
    }

    return e;
}

/** Messages straight from the bytes, for the shapes the splitter never makes (a SysEx message without
    its F7h, one byte of F0h alone): each chunk is a length byte and that many bytes. */
std::vector<juce::MidiMessage> rawMessages (const std::uint8_t* data, size_t size)
{
    std::vector<juce::MidiMessage> messages;

    while (size > 1)
    {
        const auto length = juce::jmin ((size_t) data[0], size - 1);

        if (length > 0)
            messages.emplace_back (data + 1, (int) length);

        data += length + 1;
        size -= length + 1;
    }

    return messages;
}

/** The link and its ports for the whole run. libFuzzer calls plain functions, so they live behind a
    pointer set once in LLVMFuzzerInitialize; the process ends with them still open. */
struct Harness
{
    Harness() : link (ports, linkOptions()) {}

    static midi::Midi::Options linkOptions()
    {
        midi::Midi::Options options;

        // Every reply is in before the link first looks: its waits need no pause.
        options.pause = [] (int) {};
        return options;
    }

    FuzzPorts ports;
    midi::Midi link;
};

Harness* harness = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // libFuzzer's per-input timeout is a SIGALRM that counts only when the fuzzing thread takes it. The
    // service's delivery thread inherits the signal blocked, so a hung input is reported as one.
    sigset_t alarm;
    sigemptyset (&alarm);
    sigaddset (&alarm, SIGALRM);
    pthread_sigmask (SIG_BLOCK, &alarm, nullptr);
    harness = new Harness();
    pthread_sigmask (SIG_UNBLOCK, &alarm, nullptr);

    check (harness->link.findDevice (modelId));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;

    // The first byte chooses how the rest becomes messages: with its top bit set, raw chunks; else a byte
    // stream for the framework's splitter, handed over in pieces of that many bytes (0: all at once), as
    // the MIDI service may split a stream anywhere.
    const auto mode = data[0];
    std::vector<juce::MidiMessage> messages;

    if ((mode & 0x80) != 0)
    {
        messages = rawMessages (data + 1, size - 1);
    }
    else
    {
        juce::MidiDataConcatenator splitter (64);
        Collector collector;
        const size_t piece = mode == 0 ? size : mode;

        for (size_t offset = 1; offset < size; offset += piece)
            splitter.pushMidiData (data + offset, (int) juce::jmin (piece, size - offset), 0.0, (void*) nullptr, collector);

        messages = std::move (collector.messages);
    }

    const auto expected = expectedFrom (messages);
    auto& link = harness->link;

    harness->ports.replies = messages;

    const juce::Array<juce::uint8> untouched { (juce::uint8) 0x7f, (juce::uint8) 0x7e };
    auto reply = untouched;
    const bool received = link.sendAndReceive (midi::protocol::svnNumberRequest (modelId, false), reply, 1);

    // Data replies, whole and in order of arrival, and nothing else; no data reply leaves the caller's
    // array alone.
    check (received == ! expected.reply.isEmpty());
    check (reply == (received ? expected.reply : untouched));

    // Each flag once per request that set it.
    check (link.takeEraseDone() == expected.eraseDone);
    check (link.takePackageDone() == expected.packageDone);
    check (! link.takeEraseDone() && ! link.takePackageDone());

    // The link keeps the last reply until its next request. A request that gets no answer lets it go
    // within this run, so that a run frees what it allocated: libFuzzer then has no reason to stop for
    // a leak check of the whole heap after every input.
    harness->ports.replies.clear();
    auto none = untouched;
    check (! link.sendAndReceive (midi::protocol::svnNumberRequest (modelId, false), none, 1));
    return 0;
}
