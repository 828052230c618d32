#pragma once

#include "midi/MidiPorts.h"

namespace midi
{

/** The operating system's MIDI ports, through the framework's juce::MidiInput and juce::MidiOutput. */
class JuceMidiPorts final : public MidiPorts
{
public:
    /** Opens nothing. Silences the MIDI service's error printing (see silenceMidiServiceErrors). */
    JuceMidiPorts();

    juce::Array<juce::MidiDeviceInfo> getInputs() override;
    juce::Array<juce::MidiDeviceInfo> getOutputs() override;
    std::unique_ptr<Input> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override;
    std::unique_ptr<Output> openOutput (const juce::String& identifier) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceMidiPorts)
};

/** Keeps the operating system's MIDI service from printing on the process's stderr. The program keeps no
    log and must not write to a terminal it does not own. Harmless to call again.

    Each platform has its own (JuceMidiPortsLinux.cpp, JuceMidiPortsWindows.cpp): on Linux, without a
    sequencer (/dev/snd/seq), the ALSA library prints an error line each time the framework looks at the
    MIDI ports, so its messages are dropped for the whole process. */
void silenceMidiServiceErrors();

} // namespace midi
