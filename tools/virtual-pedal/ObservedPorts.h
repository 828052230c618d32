#pragma once

#include "midi/MidiPorts.h"

#include <functional>
#include <mutex>
#include <vector>

namespace virtual_pedal
{

/** Ports between the MIDI link and the ports it would use otherwise, writing down what passes as the
    link hands it over: every send (its moment, its bytes and whether the port took it) and every
    closing of an output. Tests, the whole-program host and the benchmark read it afterwards or while
    the link runs; everything else passes through unchanged. */
class ObservedPorts final : public midi::MidiPorts
{
public:
    struct Send
    {
        double atMs;                    // juce::Time::getMillisecondCounterHiRes, before the send
        juce::Array<juce::uint8> bytes;
        bool delivered;
    };

    struct Closing
    {
        double atMs;
        bool onMessageThread;
    };

    /** The ports must outlive this object. */
    explicit ObservedPorts (midi::MidiPorts& portsToObserve);
    ~ObservedPorts() override;

    /** Runs on the closing thread as an output closes, before the closing is written down. Set it
        before the link opens anything. */
    std::function<void()> onOutputClosing;

    std::vector<Send> getSends() const;
    int getSendCount() const;
    int getFailedSendCount() const;

    /** Sends tried after the first one that failed. */
    int getSendsAfterFirstFailure() const;

    std::vector<Closing> getClosings() const;

    juce::Array<juce::MidiDeviceInfo> getInputs() override;
    juce::Array<juce::MidiDeviceInfo> getOutputs() override;
    std::unique_ptr<Input> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override;
    std::unique_ptr<Output> openOutput (const juce::String& identifier) override;

private:
    class ObservedOutput;

    midi::MidiPorts& ports;
    mutable std::mutex lock;
    std::vector<Send> sends;
    std::vector<Closing> closings;
    int failed = 0;
    int firstFailure = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ObservedPorts)
};

} // namespace virtual_pedal
