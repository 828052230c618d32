// The program's entry point on Windows, in place of the framework's START_JUCE_APPLICATION (app/Main.cpp
// elsewhere): the same start, and an ending of its own.

#include "app/Application.h"

#include <cstdio>
#include <iostream>
#include <windows.h>

namespace
{

juce::JUCEApplicationBase* createApplication()
{
    return new Application();
}

} // namespace

int WINAPI WinMain (HINSTANCE, HINSTANCE, LPSTR, int)
{
    juce::JUCEApplicationBase::createInstance = &createApplication;

    // Returns once the application object has shut down and been destroyed, and the framework with it:
    // the ports are closed, the engine's thread has ended, the exit code is known.
    const auto exitCode = juce::JUCEApplicationBase::main();

    // The exit code is the automatic mode's whole answer, so it must reach the caller as it is. Under
    // Wine, once its ALSA MIDI driver has been loaded (as soon as the MIDI ports are listed), the
    // ordinary process exit crashes while the DLLs are detached, and the caller sees a segmentation
    // fault (139) instead of the code. What that exit would still do (static destructors, the DLLs' own
    // farewells) holds nothing of this program's, so the process ends here, with the streams flushed
    // first; on Windows this ends it just as the ordinary exit would.
    std::cout.flush();
    std::cerr.flush();
    std::fflush (nullptr);
    TerminateProcess (GetCurrentProcess(), static_cast<UINT> (exitCode));
    return exitCode;
}
