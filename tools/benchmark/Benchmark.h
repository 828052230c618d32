#pragma once

// The benchmark's measurements, one file each, and what they share: figures are printed one per
// line, "name<TAB>value", for tools/benchmark.sh to lay out. It measures; it judges nothing.

#include <juce_core/juce_core.h>

#include <cstdio>
#include <sys/resource.h>

namespace benchmark
{

/** One update through the program's components to the virtual pedal at the mode's pace
    (UpdateBenchmark.cpp). */
int runUpdate (bool automatic, bool withWindow);

/** How long the program takes to show its window, and to print a marker line (StartBenchmark.cpp). */
int runStart (int runs, const juce::String& marker, char** command);

/** The whole program run to its end: wall time, CPU time, peak memory (WholeBenchmark.cpp). */
int runWhole (char** command);

/** The built-in image's messages to a real output port, one per pause: what each costs beyond the pause
    (SendsBenchmark.cpp). */
int runSends (const juce::String& portName, int pauseMs);

/** How long the update benchmark watches the program after an update. */
constexpr int afterUpdateMs = 5000;

/** A bare window of the framework, the main window's size with nothing drawn, for as long as an update
    took and then afterUpdateMs: what a window costs before the program draws anything
    (BareWindowBenchmark.cpp). */
int runBareWindow (double updateSeconds);

inline double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

/** CPU time this process has used so far, user and system, in seconds. */
inline double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + (double) (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1.0e6;
}

inline void print (const char* name, const juce::String& value)
{
    std::printf ("%s\t%s\n", name, value.toRawUTF8());
}

inline juce::String fixed (double value, int decimals)
{
    return juce::String (value, decimals);
}

} // namespace benchmark
