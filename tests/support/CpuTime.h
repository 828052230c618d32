#pragma once

#include <juce_core/juce_core.h>

/** CPU time, for tests that print what an update costs. Each platform has its own
    (CpuTimeLinux.cpp, CpuTimeWindows.cpp). */
namespace testing_support
{

/** CPU time the thread has used so far, in milliseconds; 0 once it has ended (or was never started). */
double threadCpuMs (const juce::Thread& thread);

/** CPU time the whole process has used so far, in milliseconds. */
double processCpuMs();

} // namespace testing_support
