/*
 * Keeps MIDI ports as entries in a map and carries messages between the host's handles and the
 * devices through a single queue. A send from either side appends to that queue under the lock and
 * wakes the delivery thread, which takes one message at a time, looks its port up and makes the
 * callback while still holding the lock. Handles reach their port by identifier, so they may
 * outlive the port but must be destroyed before the system.
 */
#include "MemoryPortSystem.h"

namespace virtual_pedal
{

//==================================================================================================
class MemoryPortSystem::MemoryInput final : public midi::MidiPorts::Input
{
public:
    MemoryInput (MemoryPortSystem& s, const juce::String& id, juce::MidiInputCallback& cb)
        : system (s), identifier (id), callback (cb)
    {
    }

    ~MemoryInput() override
    {
        // Waits for a delivery running on another thread to end, as that holds the same lock.
        // Afterwards the system has no pointer to this input left.
        system.closed (*this);
    }

    void start() override
    {
        const juce::ScopedLock sl (system.lock);
        started = true;
        system.logEvent ("start input " + identifier);
    }

    void stop() override
    {
        // A stop from another thread returns only after a running callback has ended, so the
        // caller must not hold anything that callback waits for.
        const juce::ScopedLock sl (system.lock);
        started = false;
        system.logEvent ("stop input " + identifier);
    }

    MemoryPortSystem& system;
    const juce::String identifier;
    juce::MidiInputCallback& callback;
    bool started = false;   // guarded by the system's lock

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MemoryInput)
};

//==================================================================================================
class MemoryPortSystem::MemoryOutput final : public midi::MidiPorts::Output
{
public:
    MemoryOutput (MemoryPortSystem& s, const juce::String& id) : system (s), identifier (id) {}

    ~MemoryOutput() override
    {
        const juce::ScopedLock sl (system.lock);
        system.logEvent ("close output " + identifier);
    }

    bool sendNow (const juce::MidiMessage& message) override
    {
        return system.sendFromHost (identifier, message);
    }

private:
    MemoryPortSystem& system;
    const juce::String identifier;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MemoryOutput)
};

//==================================================================================================
class MemoryPortSystem::DeliveryThread final : public juce::Thread
{
public:
    explicit DeliveryThread (MemoryPortSystem& s) : juce::Thread ("Memory MIDI delivery"), system (s) {}

    void run() override
    {
        // Empties the queue without pausing, then sleeps until notified, looking again after 50 ms
        // in any case.
        while (! threadShouldExit())
            if (! system.deliverNext())
                wait (50);
    }

private:
    MemoryPortSystem& system;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeliveryThread)
};

//==================================================================================================
MemoryPortSystem::MemoryPortSystem()
    : deliveryThread (std::make_unique<DeliveryThread> (*this))
{
    deliveryThread->startThread();
}

MemoryPortSystem::~MemoryPortSystem()
{
    // The exit flag is set before the wake-up, so the thread leaves its loop instead of sleeping
    // again. stopThread then gives a running callback up to 5 seconds to end; messages still
    // queued are dropped.
    deliveryThread->signalThreadShouldExit();
    deliveryThread->notify();
    deliveryThread->stopThread (5000);

    // Ports opened on this system must be closed before it goes.
    jassert (openInputs.isEmpty());
}

juce::Array<juce::MidiDeviceInfo> MemoryPortSystem::listPorts (bool inputs) const
{
    const juce::ScopedLock sl (lock);
    juce::Array<juce::MidiDeviceInfo> list;

    // Walks portOrder because the map sorts its keys as text, which would put mem-10 ahead of
    // mem-2; this way ports are listed in the order they were added.
    for (const auto& identifier : portOrder)
    {
        const auto& port = ports.at (identifier);

        if (port.isInput == inputs)
            list.add ({ port.name, identifier });
    }

    return list;
}

juce::Array<juce::MidiDeviceInfo> MemoryPortSystem::getInputs()
{
    return listPorts (true);
}

juce::Array<juce::MidiDeviceInfo> MemoryPortSystem::getOutputs()
{
    return listPorts (false);
}

std::unique_ptr<midi::MidiPorts::Input> MemoryPortSystem::openInput (const juce::String& identifier,
                                                                      juce::MidiInputCallback& callback)
{
    const juce::ScopedLock sl (lock);
    const auto found = ports.find (identifier);

    if (found == ports.end() || ! found->second.isInput || found->second.refusesOpening)
    {
        logEvent ("refused input " + identifier);
        return {};
    }

    auto input = std::make_unique<MemoryInput> (*this, identifier, callback);
    // Only a raw pointer is kept: the caller owns the input, whose destructor takes the pointer
    // out again. A port may be opened several times; each started input then gets the port's
    // messages.
    openInputs.add (input.get());
    logEvent ("open input " + identifier);
    return input;
}

std::unique_ptr<midi::MidiPorts::Output> MemoryPortSystem::openOutput (const juce::String& identifier)
{
    const juce::ScopedLock sl (lock);
    const auto found = ports.find (identifier);

    if (found == ports.end() || found->second.isInput || found->second.refusesOpening)
    {
        logEvent ("refused output " + identifier);
        return {};
    }

    logEvent ("open output " + identifier);
    return std::make_unique<MemoryOutput> (*this, identifier);
}

void MemoryPortSystem::closed (MemoryInput& input)
{
    const juce::ScopedLock sl (lock);
    openInputs.removeFirstMatchingValue (&input);
    logEvent ("close input " + input.identifier);
}

juce::String MemoryPortSystem::addPort (const juce::String& name, bool isInput, Receiver receiver)
{
    const juce::ScopedLock sl (lock);
    // Inputs and outputs share the counter: a first addInput gives mem-1, an addOutput after it
    // mem-2. Numbers are not reused, so a handle to a removed port cannot reach a newer one.
    const auto identifier = "mem-" + juce::String (nextPortNumber++);

    Port port;
    port.name = name;
    port.isInput = isInput;
    port.receiver = std::move (receiver);
    ports.emplace (identifier, std::move (port));
    portOrder.add (identifier);
    return identifier;
}

juce::String MemoryPortSystem::addInput (const juce::String& name)
{
    return addPort (name, true, {});
}

juce::String MemoryPortSystem::addOutput (const juce::String& name, Receiver receiver)
{
    return addPort (name, false, std::move (receiver));
}

void MemoryPortSystem::removePort (const juce::String& identifier)
{
    // Messages already queued for the port stay in the queue and are dropped when their turn
    // comes. Open handles stay valid, but sends through an output return false.
    const juce::ScopedLock sl (lock);
    ports.erase (identifier);
    portOrder.removeFirstMatchingValue (identifier);
}

void MemoryPortSystem::refuseOpening (const juce::String& identifier)
{
    const juce::ScopedLock sl (lock);
    const auto found = ports.find (identifier);

    if (found != ports.end())
        found->second.refusesOpening = true;
}

bool MemoryPortSystem::sendFromHost (const juce::String& outputIdentifier, const juce::MidiMessage& message)
{
    {
        const juce::ScopedLock sl (lock);
        const auto found = ports.find (outputIdentifier);

        if (found == ports.end())
            return false;

        // Recorded when queued, not when delivered: getSentTo can show a message that the receiver
        // has not had yet.
        found->second.sent.add (message);
        queue.push_back ({ outputIdentifier, message });
    }

    deliveryThread->notify();
    return true;
}

void MemoryPortSystem::sendToHost (const juce::String& inputIdentifier, const juce::MidiMessage& message)
{
    {
        const juce::ScopedLock sl (lock);

        if (ports.count (inputIdentifier) == 0)
            return;

        queue.push_back ({ inputIdentifier, message });
    }

    deliveryThread->notify();
}

bool MemoryPortSystem::deliverNext()
{
    const juce::ScopedLock sl (lock);

    // False means only an empty queue. A message whose port has gone still counts as handled, so
    // the delivery thread goes on to the next one without sleeping.
    if (queue.empty())
        return false;

    const auto delivery = queue.front();
    queue.pop_front();

    const auto found = ports.find (delivery.identifier);

    if (found == ports.end())
        return true;

    if (found->second.isInput)
    {
        // A callback may close inputs (its own included): each is looked up again before the call.
        const auto inputs = openInputs;

        // The contains test must come first: it compares pointers only, and an input no longer
        // listed may have been destroyed by an earlier callback in this loop.
        for (auto* input : inputs)
            if (openInputs.contains (input) && input->identifier == delivery.identifier && input->started)
                input->callback.handleIncomingMidiMessage (nullptr, delivery.message);
    }
    else if (found->second.receiver)
    {
        // The receiver may remove its own port, and the map entry with it.
        const auto receiver = found->second.receiver;
        receiver (delivery.message);
    }

    return true;
}

bool MemoryPortSystem::waitUntilDelivered (int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    for (;;)
    {
        {
            // Deliveries happen under the lock, so an empty queue here means nothing is in flight.
            const juce::ScopedLock sl (lock);

            if (queue.empty())
                return true;
        }

        // Checked after the queue, so a timeout of 0 still gives true when nothing is waiting.
        // Replies sent from inside a callback are waited for too, since they are queued before
        // that delivery releases the lock.
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return false;

        juce::Thread::sleep (1);
    }
}

juce::Array<juce::MidiMessage> MemoryPortSystem::getSentTo (const juce::String& outputIdentifier) const
{
    const juce::ScopedLock sl (lock);
    const auto found = ports.find (outputIdentifier);
    return found != ports.end() ? found->second.sent : juce::Array<juce::MidiMessage>();
}

juce::StringArray MemoryPortSystem::getEvents() const
{
    const juce::ScopedLock sl (lock);
    return events;
}

void MemoryPortSystem::logEvent (const juce::String& event)
{
    // Takes no lock itself; callers must hold it.
    events.add (event);
}

} // namespace virtual_pedal
