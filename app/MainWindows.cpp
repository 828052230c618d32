// The program's entry point on Windows, in place of the framework's START_JUCE_APPLICATION (app/Main.cpp
// elsewhere): the same start, and an ending of its own.

#include "app/Application.h"

#include <cstdio>
#include <iostream>
#include <vector>
#include <windows.h>
#include <mmsystem.h>
#include <tlhelp32.h>
#include <winternl.h>

namespace
{

juce::JUCEApplicationBase* createApplication()
{
    return new Application();
}

/** Handles (to wait on) of this process's threads whose code starts in `module`. */
std::vector<HANDLE> threadsStartedIn (HMODULE module)
{
    std::vector<HANDLE> threads;

    using QueryThread = NTSTATUS (NTAPI*) (HANDLE, THREADINFOCLASS, PVOID, ULONG, PULONG);
    const auto query = reinterpret_cast<QueryThread> (
        reinterpret_cast<void*> (GetProcAddress (GetModuleHandleW (L"ntdll.dll"), "NtQueryInformationThread")));
    const auto snapshot = CreateToolhelp32Snapshot (TH32CS_SNAPTHREAD, 0);

    if (query == nullptr || snapshot == INVALID_HANDLE_VALUE)
        return threads;

    THREADENTRY32 entry {};
    entry.dwSize = sizeof (entry);

    for (auto more = Thread32First (snapshot, &entry); more; more = Thread32Next (snapshot, &entry))
    {
        if (entry.th32OwnerProcessID != GetCurrentProcessId())
            continue;

        const auto thread = OpenThread (SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID);

        if (thread == nullptr)
            continue;

        void* start = nullptr;
        HMODULE owner = nullptr;
        const auto startAddress = static_cast<THREADINFOCLASS> (9); // ThreadQuerySetWin32StartAddress

        if (query (thread, startAddress, &start, sizeof (start), nullptr) == 0
            && GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   static_cast<LPCWSTR> (start), &owner)
            && owner == module)
        {
            threads.push_back (thread);
        }
        else
        {
            CloseHandle (thread);
        }
    }

    CloseHandle (snapshot);
    return threads;
}

/** Lets Wine's ALSA MIDI driver end its notification thread before the process ends.

    Wine's driver (winealsa.drv, loaded as soon as the MIDI ports are listed) keeps a thread waiting
    inside its Linux half for the ports' notifications. Ending a process stops every other thread with
    a signal, and a thread stopped while it waits there crashes; when the crash comes before the end, the
    caller gets a segmentation fault (139) instead of the exit code. The driver ends that thread itself
    when it is freed, which the ordinary exit would do only after the threads have been stopped: here it
    is freed first, and the thread is given a second to end. */
void endWineMidiDriverThread()
{
    const auto driver = GetModuleHandleW (L"winealsa.drv");

    if (driver == nullptr)
        return;

    const auto driverProc = reinterpret_cast<DRIVERPROC> (reinterpret_cast<void*> (GetProcAddress (driver, "DriverProc")));

    if (driverProc == nullptr)
        return;

    const auto threads = threadsStartedIn (driver);
    driverProc (0, nullptr, DRV_FREE, 0, 0);

    if (! threads.empty())
        WaitForMultipleObjects (static_cast<DWORD> (threads.size()), threads.data(), TRUE, 1000);

    for (auto thread : threads)
        CloseHandle (thread);
}

/** Confines the DLLs that the process loads by name (the program's delay-loaded imports, see
    cmake/WindowsDelayLoad.cmake, and those the framework and Windows' own DLLs load) to the system
    folder: never the program's own folder, the current folder or the search path, where any user may
    have put a DLL of the same name. Run before every other constructor of the program's, so that
    nothing is loaded by the old rules first. */
__attribute__ ((constructor (101))) void loadDllsFromTheSystemFolderOnly()
{
    SetDefaultDllDirectories (LOAD_LIBRARY_SEARCH_SYSTEM32);
}

/** Whether this process runs under Wine: Wine's ntdll exports its own version, Windows' has no such
    function (the check Wine's developers document for a program that must know). */
bool runsUnderWine()
{
    const auto ntdll = GetModuleHandleW (L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress (ntdll, "wine_get_version") != nullptr;
}

/** Ends the process under Wine with its exit code, around Wine's ordinary exit, which its ALSA MIDI
    driver turns into a crash (see endWineMidiDriverThread). What that exit would still do (static
    destructors, the DLLs' farewells) holds nothing of this program's; the streams are flushed first. */
void endUnderWine (int exitCode)
{
    endWineMidiDriverThread();
    std::cout.flush();
    std::cerr.flush();
    std::fflush (nullptr);
    TerminateProcess (GetCurrentProcess(), static_cast<UINT> (exitCode));
}

} // namespace

int WINAPI WinMain (HINSTANCE, HINSTANCE, LPSTR, int)
{
    juce::JUCEApplicationBase::createInstance = &createApplication;

    // Returns once the application object has shut down and been destroyed, and the framework with it:
    // the ports are closed, the engine's thread has ended, the exit code is known.
    const auto exitCode = juce::JUCEApplicationBase::main();

    // The exit code is the automatic mode's whole answer, so it must reach the caller as it is. On
    // Windows the process ends the ordinary way, with the code returned from here; the way around Wine's
    // crash at the end is taken under Wine only.
    if (runsUnderWine())
        endUnderWine (exitCode);

    return exitCode;
}
