// The whole program run to its end, with what the kernel counted for it.

#include "Benchmark.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace benchmark
{

/** Runs the program to its end and reports what the kernel counted for it. */
int runWhole (char** command)
{
    for (int attempt = 0; attempt < 60; ++attempt)
    {
        const auto startedAt = nowMs();
        pid_t child = 0;

        if (posix_spawn (&child, command[0], nullptr, nullptr, command, environ) != 0)
        {
            std::fprintf (stderr, "cannot start %s\n", command[0]);
            return 1;
        }

        int status = 0;
        rusage usage {};
        wait4 (child, &status, 0, &usage);
        const auto wallMs = nowMs() - startedAt;

        // Ended at once: another instance holds the single-instance lock. Try again a little later.
        if (wallMs < 1000)
        {
            juce::Thread::sleep (1000);
            continue;
        }

        const auto cpu = (double) (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                         + (double) (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1.0e6;
        print ("whole_exit", juce::String (WIFEXITED (status) ? (juce::int8) WEXITSTATUS (status) : -128));
        print ("whole_wall_s", fixed (wallMs / 1000.0, 2));
        print ("whole_cpu", fixed (cpu, 3) + " s (" + fixed (cpu / (wallMs / 1000.0) * 100.0, 2) + " % of one core)");
        print ("whole_peak_rss_mib", fixed ((double) usage.ru_maxrss / 1024.0, 1));
        return 0;
    }

    std::fprintf (stderr, "the program kept ending at once (another instance running?)\n");
    return 1;
}

} // namespace benchmark
