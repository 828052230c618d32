#include "support/CpuTime.h"

#include <sys/resource.h>

namespace testing_support
{

// A thread's figures are read from /proc by its name, which the framework gives the kernel: its handle may
// be stale by the time it is read.
double threadCpuMs (const juce::Thread& thread)
{
    const auto name = thread.getThreadName().substring (0, 15);

    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getChildFile ("comm").loadFileAsString().trim() == name)
            return (double) task.getChildFile ("schedstat").loadFileAsString().upToFirstOccurrenceOf (" ", false, false).getLargeIntValue() / 1.0e6;

    return 0.0;
}

double processCpuMs()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
           + (double) (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

} // namespace testing_support
