#include "support/CpuTime.h"

#include <windows.h>

namespace testing_support
{

namespace
{

double milliseconds (const FILETIME& kernel, const FILETIME& user)
{
    const auto ticks = [] (const FILETIME& t) { return ((juce::uint64) t.dwHighDateTime << 32) | t.dwLowDateTime; };
    return (double) (ticks (kernel) + ticks (user)) / 1.0e4; // 100 ns units
}

} // namespace

// The framework names no thread on Windows; the thread is found by its identifier, which a thread that
// has ended no longer opens.
double threadCpuMs (const juce::Thread& thread)
{
    const auto id = (DWORD) (juce::pointer_sized_int) thread.getThreadId();

    if (id == 0)
        return 0.0;

    const auto handle = OpenThread (THREAD_QUERY_LIMITED_INFORMATION, FALSE, id);

    if (handle == nullptr)
        return 0.0;

    FILETIME created {}, ended {}, kernel {}, user {};
    const auto ok = GetThreadTimes (handle, &created, &ended, &kernel, &user);
    CloseHandle (handle);
    return ok ? milliseconds (kernel, user) : 0.0;
}

double processCpuMs()
{
    FILETIME created {}, ended {}, kernel {}, user {};
    return GetProcessTimes (GetCurrentProcess(), &created, &ended, &kernel, &user) ? milliseconds (kernel, user) : 0.0;
}

} // namespace testing_support
