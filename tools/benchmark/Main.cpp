// firmware-benchmark: figures for tools/benchmark.sh. It measures; it judges nothing.
//
//   firmware-benchmark update interactive|automatic [--no-window]
//       The program's components, assembled as the program assembles them (the real window included,
//       so an X server is needed, unless --no-window puts a view that shows nothing in its place), with
//       the MIDI link over in-memory ports to the virtual pedal. Runs one update at the mode's pace
//       (50 ms interactive, 40 ms automatic) and prints its figures.
//   firmware-benchmark start RUNS [--marker LINE] PROGRAM [ARGS...]
//       Starts the program RUNS times and prints how long it took until its window was mapped on the X
//       server (and stayed), and until it printed LINE on stdout when a marker is given.
//   firmware-benchmark whole PROGRAM [ARGS...]
//       Runs the program to its end; prints its wall time, CPU time and peak resident memory.
//   firmware-benchmark sends PORT [PAUSE_MS]
//       Sends the built-in image's messages to the output port named PORT, one per pause (40 ms unless
//       given), and prints where each message's time goes (in us: min / median / p99 / max): the
//       program's output's sendNow and how late the pause after it ends; the framework's send alone;
//       a look-up among all the system's outputs. Needs a real MIDI service and a port that takes the
//       messages.
//   firmware-benchmark bare SECONDS
//       Shows a bare framework window of the main window's size, nothing drawn in it, and prints the
//       CPU it cost over SECONDS (an update's length) and over the 5 s after, as the update's figures.
//
// Figures are printed one per line, "name<TAB>value", for the script to lay out.

#include "Benchmark.h"

#include <juce_events/juce_events.h>

namespace
{
int usage()
{
    std::fprintf (stderr, "usage: firmware-benchmark update interactive|automatic [--no-window]\n"
                          "       firmware-benchmark start RUNS [--marker LINE] PROGRAM [ARGS...]\n"
                          "       firmware-benchmark whole PROGRAM [ARGS...]\n"
                          "       firmware-benchmark sends PORT [PAUSE_MS]\n"
                          "       firmware-benchmark bare SECONDS\n");
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc >= 5 && juce::String (argv[1]) == "start" && juce::String (argv[3]) == "--marker")
        return benchmark::runStart (juce::jmax (1, juce::String (argv[2]).getIntValue()), argv[4], argv + 5);

    if (argc >= 4 && juce::String (argv[1]) == "start")
        return benchmark::runStart (juce::jmax (1, juce::String (argv[2]).getIntValue()), {}, argv + 3);

    if (argc >= 3 && juce::String (argv[1]) == "whole")
        return benchmark::runWhole (argv + 2);

    if ((argc == 3 || argc == 4) && juce::String (argv[1]) == "sends")
    {
        const juce::ScopedJuceInitialiser_GUI juceInitialiser;
        return benchmark::runSends (argv[2], argc == 4 ? juce::jmax (1, juce::String (argv[3]).getIntValue()) : 40);
    }

    // No application object here; saying so up front makes JUCE install its X error handler.
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };

    if (argc == 3 && juce::String (argv[1]) == "bare" && juce::String (argv[2]).getDoubleValue() > 0.0)
    {
        const juce::ScopedJuceInitialiser_GUI juceInitialiser;
        return benchmark::runBareWindow (juce::String (argv[2]).getDoubleValue());
    }

    if (argc < 3 || argc > 4 || juce::String (argv[1]) != "update")
        return usage();

    const bool withWindow = argc == 3 || juce::String (argv[3]) != "--no-window";

    if (! withWindow && juce::String (argv[3]) != "--no-window")
        return usage();

    const juce::String mode (argv[2]);

    if (mode != "interactive" && mode != "automatic")
        return usage();

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return benchmark::runUpdate (mode == "automatic", withWindow);
}
