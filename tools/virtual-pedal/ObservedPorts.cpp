/*
 * Forwards port calls to another MidiPorts object and wraps each output it opens, so that sends
 * and closings are noted on the way. The wrappers write into lists held by the ObservedPorts
 * object and must be destroyed before it. A mutex guards the lists and counters, and the getters
 * return copies or numbers taken under it.
 */
#include "ObservedPorts.h"

namespace virtual_pedal
{

class ObservedPorts::ObservedOutput final : public Output
{
public:
    ObservedOutput (ObservedPorts& o, std::unique_ptr<Output> inner) : owner (o), output (std::move (inner)) {}

    ~ObservedOutput() override
    {
        // Runs before the wrapped output is destroyed, since members go after the destructor's
        // body. The mutex is not recursive, so the hook is called without it and may use the
        // getters.
        if (owner.onOutputClosing)
            owner.onOutputClosing();

        const auto at = juce::Time::getMillisecondCounterHiRes();
        const auto onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
        const std::lock_guard<std::mutex> l (owner.lock);
        owner.closings.push_back ({ at, onMessageThread });
    }

    bool sendNow (const juce::MidiMessage& message) override
    {
        const auto at = juce::Time::getMillisecondCounterHiRes();
        // Sent without holding the mutex, so a slow port does not hold up readers. If threads send
        // at once, entries follow the order of completion, not of atMs.
        const auto delivered = output->sendNow (message);

        const std::lock_guard<std::mutex> l (owner.lock);

        // Holds the index the failed send is about to get: if the third send is the first to fail,
        // size is still 2 and firstFailure becomes 2.
        if (! delivered && owner.failed++ == 0)
            owner.firstFailure = (int) owner.sends.size();

        owner.sends.push_back ({ at, juce::Array<juce::uint8> (message.getRawData(), message.getRawDataSize()), delivered });
        return delivered;
    }

private:
    ObservedPorts& owner;
    std::unique_ptr<Output> output;
};

ObservedPorts::ObservedPorts (midi::MidiPorts& portsToObserve) : ports (portsToObserve) {}
ObservedPorts::~ObservedPorts() = default;

std::vector<ObservedPorts::Send> ObservedPorts::getSends() const
{
    const std::lock_guard<std::mutex> l (lock);
    return sends;
}

int ObservedPorts::getSendCount() const
{
    const std::lock_guard<std::mutex> l (lock);
    return (int) sends.size();
}

int ObservedPorts::getFailedSendCount() const
{
    const std::lock_guard<std::mutex> l (lock);
    return failed;
}

int ObservedPorts::getSendsAfterFirstFailure() const
{
    const std::lock_guard<std::mutex> l (lock);
    // With 5 sends and firstFailure 2, 5 - 2 - 1 gives 2 later tries. -1 stands for no failure
    // yet.
    return firstFailure < 0 ? 0 : (int) sends.size() - firstFailure - 1;
}

std::vector<ObservedPorts::Closing> ObservedPorts::getClosings() const
{
    const std::lock_guard<std::mutex> l (lock);
    return closings;
}

juce::Array<juce::MidiDeviceInfo> ObservedPorts::getInputs()  { return ports.getInputs(); }
juce::Array<juce::MidiDeviceInfo> ObservedPorts::getOutputs() { return ports.getOutputs(); }

std::unique_ptr<midi::MidiPorts::Input> ObservedPorts::openInput (const juce::String& identifier, juce::MidiInputCallback& callback)
{
    return ports.openInput (identifier, callback);
}

std::unique_ptr<midi::MidiPorts::Output> ObservedPorts::openOutput (const juce::String& identifier)
{
    auto output = ports.openOutput (identifier);
    return output != nullptr ? std::make_unique<ObservedOutput> (*this, std::move (output)) : nullptr;
}

} // namespace virtual_pedal
