#pragma once

// The benchmark's three measurements, one file each, and what they share: figures are printed one per
// line, "name<TAB>value", for tools/benchmark.sh to lay out. It measures; it judges nothing.

#include <juce_core/juce_core.h>

#include <cstdio>

namespace benchmark
{

/** One update through the program's components to the virtual pedal at the mode's pace
    (UpdateBenchmark.cpp). */
int runUpdate (bool automatic, bool withWindow);

/** How long the program takes to show its window, and to print a marker line (StartBenchmark.cpp). */
int runStart (int runs, const juce::String& marker, char** command);

/** The whole program run to its end: wall time, CPU time, peak memory (WholeBenchmark.cpp). */
int runWhole (char** command);

inline double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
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
