// Where an automatic update's time goes per message beyond its pause, on the machine's real MIDI
// service: the built-in image's messages, sent to an output port as the program sends them (its own
// MIDI ports, the presence check that comes before each message, the send), one per 40 ms. Each part is
// timed on its own: the presence check alone, the send (the output's whole sendNow, whose check is
// subtracted), and how late a 40 ms pause of the update's kind ends.

#include "Benchmark.h"

#include "midi/JuceMidiPorts.h"
#include "model/EmbeddedFirmwareImage.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace benchmark
{

namespace
{

juce::String percentiles (std::vector<double> values)
{
    if (values.empty())
        return "-";

    std::sort (values.begin(), values.end());
    const auto at = [&] (double p) { return values[(size_t) (p * (double) (values.size() - 1))]; };
    return juce::String (values.front(), 0) + " / " + juce::String (at (0.5), 0) + " / "
           + juce::String (at (0.99), 0) + " / " + juce::String (values.back(), 0);
}

std::vector<juce::MidiMessage> imageMessages()
{
    std::vector<juce::MidiMessage> messages;
    const auto* data = embedded_firmware::imageData;
    std::size_t start = 0;

    for (std::size_t i = 0; i < embedded_firmware::imageSize; ++i)
    {
        if (data[i] == 0xf0)
            start = i;
        else if (data[i] == 0xf7)
            messages.emplace_back (data + start, (int) (i + 1 - start));
    }

    return messages;
}

// The update's pause: a timed wait for all but the last millisecond or two, a precise sleep for the rest.
void pauseUntil (double deadline)
{
    for (;;)
    {
        const auto remaining = deadline - nowMs();

        if (remaining <= 0.0)
            return;

        if (remaining > 2.0)
            juce::Thread::sleep ((int) remaining - 1);
        else
            std::this_thread::sleep_for (std::chrono::duration<double, std::milli> (remaining));
    }
}

} // namespace

int runSends (const juce::String& portName, int pauseMs)
{
    midi::JuceMidiPorts ports;
    juce::String identifier;
    const auto outputs = ports.getOutputs();

    for (const auto& d : outputs)
        if (d.name == portName)
            identifier = d.identifier;

    if (identifier.isEmpty())
    {
        std::fprintf (stderr, "firmware-benchmark: no output port named \"%s\"\n", portName.toRawUTF8());
        return 1;
    }

    auto output = ports.openOutput (identifier);

    if (output == nullptr)
    {
        std::fprintf (stderr, "firmware-benchmark: the output \"%s\" could not be opened\n", portName.toRawUTF8());
        return 1;
    }

    auto frameworkOutput = juce::MidiOutput::openDevice (identifier);

    if (frameworkOutput == nullptr)
    {
        std::fprintf (stderr, "firmware-benchmark: the output \"%s\" could not be opened twice\n", portName.toRawUTF8());
        return 1;
    }

    const auto messages = imageMessages();
    std::vector<double> sendNowUs, lateUs, frameworkSendUs, listUs;

    for (const auto& message : messages)
    {
        auto t0 = nowMs();
        const auto sent = output->sendNow (message);
        auto t1 = nowMs();
        sendNowUs.push_back ((t1 - t0) * 1000.0);
        pauseUntil (t1 + pauseMs);
        lateUs.push_back ((nowMs() - (t1 + pauseMs)) * 1000.0);

        t0 = nowMs();
        frameworkOutput->sendMessageNow (message);
        t1 = nowMs();
        frameworkSendUs.push_back ((t1 - t0) * 1000.0);
        pauseUntil (t1 + pauseMs);

        t0 = nowMs();
        const auto present = midi::isOutputPresent (identifier);
        t1 = nowMs();
        listUs.push_back ((t1 - t0) * 1000.0);
        pauseUntil (t1 + pauseMs);

        if (! sent || ! present)
        {
            std::fprintf (stderr, "firmware-benchmark: the output went away\n");
            return 1;
        }
    }

    print ("sends_messages", juce::String ((int) messages.size()));
    print ("sends_outputs_listed", juce::String (outputs.size()));
    print ("sends_send_now_us", percentiles (sendNowUs));
    print ("sends_pause_late_us", percentiles (lateUs));
    print ("sends_framework_send_us", percentiles (frameworkSendUs));
    print ("sends_list_outputs_us", percentiles (listUs));
    return 0;
}

} // namespace benchmark
