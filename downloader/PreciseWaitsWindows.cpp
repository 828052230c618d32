#include "downloader/PreciseWaits.h"

#include <algorithm>
#include <windows.h>
#include <mmsystem.h>

namespace downloader
{

// Windows ends a timed wait or Sleep on its timer's tick, by default every 15.6 ms: a 40 ms pause would
// last 46.9 ms and the transfer 17 % over its floor. For the transfer only, the process asks for the
// timer's finest resolution (1 ms) with timeBeginPeriod, and gives it back with timeEndPeriod.
//
// Why not a high-resolution waitable timer (CREATE_WAITABLE_TIMER_HIGH_RESOLUTION) instead: the engine
// pauses in juce::Thread::wait so that a stop request ends a pause at once, and the framework does not
// expose that wait's event to be joined with a timer handle; a finer resolution makes that very wait,
// and the 1 ms polls of an acknowledged transfer, end within a millisecond of their deadline, on any
// Windows version (the high-resolution timer needs Windows 10 1803). Its cost, more timer interrupts,
// lasts the half minute of a transfer.
namespace
{

// Windows 11 stops honouring a process's resolution request while its windows are minimised or hidden,
// unless the process opts out; an update goes on when its window is minimised. Looked up at run time:
// older systems lack the function or the setting, and keep honouring the request anyway.
void keepResolutionWhileHidden()
{
    using SetProcessInformationFunction = BOOL (WINAPI*) (HANDLE, PROCESS_INFORMATION_CLASS, LPVOID, DWORD);

    const auto kernel = GetModuleHandleW (L"kernel32.dll");

    if (kernel == nullptr)
        return;

    const auto setProcessInformation = reinterpret_cast<SetProcessInformationFunction> (
        reinterpret_cast<void*> (GetProcAddress (kernel, "SetProcessInformation")));

    if (setProcessInformation == nullptr)
        return;

    PROCESS_POWER_THROTTLING_STATE state {};
    state.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
    state.ControlMask = PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION;
    state.StateMask = 0;
    setProcessInformation (GetCurrentProcess(), ProcessPowerThrottling, &state, sizeof (state));
}

} // namespace

PreciseWaits::PreciseWaits()
{
    keepResolutionWhileHidden();

    TIMECAPS caps {};
    const UINT period = timeGetDevCaps (&caps, sizeof (caps)) == MMSYSERR_NOERROR ? std::max (1u, caps.wPeriodMin) : 1u;

    if (timeBeginPeriod (period) == TIMERR_NOERROR)
        changed = period;
}

PreciseWaits::~PreciseWaits()
{
    if (changed >= 0)
        timeEndPeriod ((UINT) changed);
}

} // namespace downloader
