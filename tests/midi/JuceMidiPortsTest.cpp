#include "midi/JuceMidiPorts.h"
#include "midi/Midi.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace
{

/** Collects what is written to file descriptor 2 (stderr) while it lives: the ALSA library writes
    there itself, past any stream of this program. */
class StderrCapture final
{
public:
    StderrCapture()
    {
        std::fflush (stderr);
        saved = dup (STDERR_FILENO);
        file = std::tmpfile();

        if (saved >= 0 && file != nullptr)
            dup2 (fileno (file), STDERR_FILENO);
    }

    ~StderrCapture()
    {
        restore();

        if (file != nullptr)
            std::fclose (file);
    }

    std::string finish()
    {
        restore();
        std::string text;

        if (file != nullptr)
        {
            std::rewind (file);
            char buffer[256];

            for (size_t n; (n = std::fread (buffer, 1, sizeof (buffer), file)) > 0;)
                text.append (buffer, n);
        }

        return text;
    }

private:
    void restore()
    {
        std::fflush (stderr);

        if (saved >= 0)
        {
            dup2 (saved, STDERR_FILENO);
            close (saved);
            saved = -1;
        }
    }

    int saved = -1;
    std::FILE* file = nullptr;
};

class DummyCallback final : public juce::MidiInputCallback
{
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override {}
};

// These machines have no sound hardware and no ALSA sequencer: the framework's ports must come up
// empty, quietly and without a crash. Where a sequencer exists, the lists are the system's.
TEST (JuceMidiPorts, WithoutASequencerEverythingIsEmptyAndQuiet)
{
    if (juce::File ("/dev/snd/seq").exists())
        GTEST_SKIP() << "this machine has an ALSA sequencer";

    StderrCapture capture;
    juce::String found;
    bool deviceFound = true, sent = true;
    int inputs = -1, outputs = -1;
    bool inputOpened = true, outputOpened = true;

    {
        midi::JuceMidiPorts ports;
        DummyCallback callback;

        for (int round = 0; round < 3; ++round)
        {
            inputs = ports.getInputs().size();
            outputs = ports.getOutputs().size();
        }

        inputOpened = ports.openInput ("14-0", callback) != nullptr;
        outputOpened = ports.openOutput ("14-0") != nullptr;

        midi::Midi link;
        deviceFound = link.findDevice (0x22);
        link.getDeviceName (found);
        sent = link.send ({ 0x41 });
    }

    const auto written = capture.finish();

    EXPECT_EQ (inputs, 0);
    EXPECT_EQ (outputs, 0);
    EXPECT_FALSE (inputOpened);
    EXPECT_FALSE (outputOpened);
    EXPECT_FALSE (deviceFound);
    EXPECT_TRUE (found.isEmpty());
    EXPECT_FALSE (sent);
    EXPECT_EQ (written, "");
}

} // namespace
