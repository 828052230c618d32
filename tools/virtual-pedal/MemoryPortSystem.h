#pragma once

#include "midi/MidiPorts.h"

#include <deque>
#include <functional>
#include <map>

namespace virtual_pedal
{

/** A MIDI service held in memory, for machines without MIDI ports and for tests.

    The host's side is midi::MidiPorts: what the MIDI link sees. The devices' side offers ports, takes
    what the host sends to them and sends to the host's inputs. Like a real service, messages travel
    through a delivery thread of its own, in order: the host's callback and the devices' receivers run
    there, never on the sender's thread. A message to an input that is not open and started is lost, as
    an event on a port that nobody listens to is.

    Ports can be made to vanish (an unplugged device) and to refuse opening; every open, start, stop and
    close is written to an event list that tests can read. */
class MemoryPortSystem final : public midi::MidiPorts
{
public:
    MemoryPortSystem();
    ~MemoryPortSystem() override;

    //==============================================================================================
    // The host's side.
    juce::Array<juce::MidiDeviceInfo> getInputs() override;
    juce::Array<juce::MidiDeviceInfo> getOutputs() override;
    std::unique_ptr<Input> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override;
    std::unique_ptr<Output> openOutput (const juce::String& identifier) override;

    //==============================================================================================
    // The devices' side.
    using Receiver = std::function<void (const juce::MidiMessage&)>;

    /** Offers a port that the host can open as an input (a device's sending side); returns its
        identifier. */
    juce::String addInput (const juce::String& name);

    /** Offers a port that the host can open as an output (a device's receiving side); what the host
        sends there reaches the receiver on the delivery thread. Returns the port's identifier. */
    juce::String addOutput (const juce::String& name, Receiver receiver = {});

    /** The port disappears from the lists; sends to it fail and nothing more arrives from it. May be
        called from a receiver. */
    void removePort (const juce::String& identifier);

    /** From now on the port cannot be opened. */
    void refuseOpening (const juce::String& identifier);

    /** Queues a message from a device to the host's input with this identifier. */
    void sendToHost (const juce::String& inputIdentifier, const juce::MidiMessage& message);

    /** Waits until every queued message has been delivered; false if that took longer than the
        timeout. */
    bool waitUntilDelivered (int timeoutMs = 5000);

    //==============================================================================================
    // What happened.

    /** Everything the host sent to this output port, in order; empty once the port has gone. */
    juce::Array<juce::MidiMessage> getSentTo (const juce::String& outputIdentifier) const;

    /** One line per open, start, stop and close, e.g. "open input mem-1", "close output mem-2",
        "refused output mem-2", in the order they happened. */
    juce::StringArray getEvents() const;

private:
    class MemoryInput;
    class MemoryOutput;
    class DeliveryThread;

    struct Port
    {
        juce::String name;
        bool isInput = false;
        bool refusesOpening = false;
        Receiver receiver;
        juce::Array<juce::MidiMessage> sent;
    };

    struct Delivery
    {
        juce::String identifier;
        juce::MidiMessage message;
    };

    juce::String addPort (const juce::String& name, bool isInput, Receiver receiver);
    juce::Array<juce::MidiDeviceInfo> listPorts (bool inputs) const;
    bool sendFromHost (const juce::String& outputIdentifier, const juce::MidiMessage& message);
    void closed (MemoryInput& input);
    void logEvent (const juce::String& event);
    bool deliverNext();

    // One recursive lock for the tables and for each delivery: a port that is closed once it has taken
    // the lock gets no callback afterwards, and a receiver may call back into the system.
    juce::CriticalSection lock;
    std::map<juce::String, Port> ports;
    juce::Array<juce::String> portOrder;
    juce::Array<MemoryInput*> openInputs;
    std::deque<Delivery> queue;
    juce::StringArray events;
    int nextPortNumber = 1;
    std::unique_ptr<DeliveryThread> deliveryThread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MemoryPortSystem)
};

} // namespace virtual_pedal
