#pragma once

#include "midi/MidiIf.h"
#include "midi/MidiPorts.h"

#include <atomic>
#include <functional>

namespace midi
{

/** The link to the pedal's pair of MIDI ports (one input and one output with the same name).

    Its operations run on the caller's thread; replies arrive on the MIDI service's input thread and
    become four flags and a reply buffer. The flags are atomics, set with release ordering after the
    buffer has been appended to and read with acquire ordering; the buffer is guarded by a lock. */
class Midi final : public juce::MidiInputCallback,
                   public MidiIf
{
public:
    /** Variants of the link that this program does not use, fixed for the link's life; and the pause
        that the waits use, so that tests can run them step by step. */
    struct Options
    {
        /** A pair is accepted by its name holding "boot"; when false, by the identity probe. */
        bool matchBootName = true;

        /** The identity probe is sent in its extended form. */
        bool extendedRequests = false;

        /** Pauses the calling thread; empty: juce::Thread::sleep. */
        std::function<void (int milliseconds)> pause;
    };

    /** The operating system's ports, through the framework. Opens nothing. */
    Midi();

    /** The given ports, which the caller owns and keeps alive for the link's life. Opens nothing. */
    explicit Midi (MidiPorts& portsToUse);

    Midi (MidiPorts& portsToUse, Options options);

    ~Midi() override;

    bool findDevice (int modelIdToFind) override;
    void close() override;
    void getDeviceName (juce::String& name) override;
    bool sendAndReceive (const juce::Array<juce::uint8>& request, juce::Array<juce::uint8>& reply, int maxPolls) override;
    bool send (const juce::Array<juce::uint8>& bytes) override;
    bool takeEraseDone() override;
    bool takePackageDone() override;

    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

private:
    bool isOpen() const noexcept;
    void pauseFor (int milliseconds);

    std::unique_ptr<MidiPorts> ownedPorts;
    MidiPorts& ports;

    std::atomic<int> modelId { 0 };
    std::atomic<bool> probeAcknowledged { false };
    std::atomic<bool> replyReceived { false };
    juce::Array<juce::uint8> replyBuffer;
    juce::CriticalSection replyBufferLock;
    juce::String deviceName;
    std::unique_ptr<MidiPorts::Input> input;
    std::unique_ptr<MidiPorts::Output> output;
    std::atomic<bool> eraseDone { false };
    std::atomic<bool> packageDone { false };
    const bool extendedRequests;
    const bool matchBootName;
    const std::function<void (int)> pause;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Midi)
};

} // namespace midi
