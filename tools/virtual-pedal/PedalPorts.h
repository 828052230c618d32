#pragma once

#include "MemoryPortSystem.h"

#include <atomic>

namespace virtual_pedal
{

/** The pedal's own side of a MIDI port pair: one port that receives what the updater sends and one that
    sends the pedal's replies, both under the same name. */
class PedalPorts
{
public:
    using Receiver = std::function<void (const juce::MidiMessage&)>;

    virtual ~PedalPorts() = default;

    /** Creates both ports; incoming messages reach the receiver on the MIDI service's thread. */
    virtual bool open (const juce::String& name, Receiver receiver) = 0;

    /** Sends on the pedal's output; nothing happens once the ports are closed. */
    virtual void send (const juce::MidiMessage& message) = 0;

    /** Both ports close; ports the pedal made disappear from the system. Must not be called from the
        receiver. */
    virtual void close() = 0;

    /** The pedal disappears from the system, as when it is unplugged: by default its ports close. Must
        not be called from the receiver. */
    virtual void unplug() { close(); }
};

//==================================================================================================
/** Other ports of the pedal, with hooks on what passes: tests and the benchmark count what reaches the
    pedal, note which thread delivers it, or lose and hold back the pedal's replies. Set the hooks
    before the ports open. */
class HookedPedalPorts final : public PedalPorts
{
public:
    /** The ports must outlive this object. */
    explicit HookedPedalPorts (PedalPorts& portsToUse);

    /** Runs on the MIDI service's thread once the pedal has taken an incoming message. */
    std::function<void (const juce::MidiMessage&)> afterReceive;

    /** Runs on the sending thread before a reply goes out; false: the reply is lost. */
    std::function<bool (const juce::MidiMessage&)> beforeSend;

    bool open (const juce::String& name, Receiver receiver) override;
    void send (const juce::MidiMessage& message) override;
    void close() override;
    void unplug() override;

private:
    PedalPorts& ports;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HookedPedalPorts)
};

//==================================================================================================
/** The pedal's ports in a MemoryPortSystem. */
class MemoryPedalPorts final : public PedalPorts
{
public:
    /** The system must outlive this object. */
    explicit MemoryPedalPorts (MemoryPortSystem& systemToUse);
    ~MemoryPedalPorts() override;

    bool open (const juce::String& name, Receiver receiver) override;
    void send (const juce::MidiMessage& message) override;
    void close() override;

    /** The identifiers of the port that the host opens as its input and the one it opens as its
        output; empty while closed. */
    juce::String getHostInputIdentifier() const;
    juce::String getHostOutputIdentifier() const;

private:
    MemoryPortSystem& system;
    mutable juce::CriticalSection lock;
    juce::String hostInput, hostOutput;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MemoryPedalPorts)
};

//==================================================================================================
/** The pedal's ports on the operating system's MIDI service, through the framework (ALSA sequencer
    ports on Linux), so that any program on the machine can find the pedal. By default the pedal makes
    virtual ports of its own. Attached to a device, it opens that device's existing ports instead: the
    gadget side of a USB MIDI device, whose other side the kernel's USB MIDI driver shows to programs
    as a plugged-in pedal. */
class JucePedalPorts final : public PedalPorts,
                             private juce::MidiInputCallback
{
public:
    /** A device the pedal speaks through: the name of its existing port pair, and the file that
        unplugs it when an empty line is written there (a USB gadget's UDC file). */
    struct Device
    {
        juce::String portName;
        juce::File unplugFile;
    };

    JucePedalPorts();
    explicit JucePedalPorts (Device deviceToUse);
    ~JucePedalPorts() override;

    /** False where the ports cannot be made or found: no ALSA sequencer on the machine, for one, or
        no port of the device's name. Attached to a device, the name is not used: the device's USB
        product string names what programs see. */
    bool open (const juce::String& name, Receiver receiver) override;
    void send (const juce::MidiMessage& message) override;
    void close() override;

    /** Attached to a device: unplugs it (which takes the device's ports on both sides away), then
        closes the ports. Otherwise: closes the virtual ports. */
    void unplug() override;

    /** When unplug() unplugged the device (milliseconds since 1970, the system clock, so that other
        processes' times compare); 0 if it never did. */
    juce::int64 getUnplugTime() const { return unpluggedAt.load(); }

    /** Whether this machine has an ALSA sequencer to make virtual ports on. */
    static bool isSequencerAvailable();

private:
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override;

    const Device device;
    juce::CriticalSection lock;
    std::unique_ptr<juce::MidiInput> input;
    std::unique_ptr<juce::MidiOutput> output;
    Receiver receiver;
    std::atomic<juce::int64> unpluggedAt { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JucePedalPorts)
};

} // namespace virtual_pedal
