#pragma once

#include "midi/MidiPorts.h"

namespace midi
{

/** The operating system's MIDI ports, through the framework's juce::MidiInput and juce::MidiOutput. */
class JuceMidiPorts final : public MidiPorts
{
public:
    /** Opens nothing. Silences the ALSA library's error printing (see silenceAlsaErrors). */
    JuceMidiPorts();

    juce::Array<juce::MidiDeviceInfo> getInputs() override;
    juce::Array<juce::MidiDeviceInfo> getOutputs() override;
    std::unique_ptr<Input> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override;
    std::unique_ptr<Output> openOutput (const juce::String& identifier) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceMidiPorts)
};

/** Without a sequencer (/dev/snd/seq) the ALSA library prints an error line on stderr each time the
    framework looks at the MIDI ports. The program keeps no log and must not write to a terminal it does
    not own, so the library's messages are dropped for the whole process. Harmless to call again;
    does nothing where ALSA is not used. */
void silenceAlsaErrors();

} // namespace midi
