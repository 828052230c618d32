/* Holds Wine's desktop open, with the tests' display, for the whole of scripts/windows-tests.sh: the
   desktop process then starts once, before the tests, and never again without a display or under a
   load that makes Wine give up waiting for it. Prints "desktop ready" once a window can be made, and
   waits until its server ends (scripts/windows-tests.sh ends it), or fails with 1. */
#include <stdio.h>
#include <windows.h>

int main (void)
{
    HWND window = CreateWindowExW (0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, NULL, NULL, GetModuleHandleW (NULL), NULL);

    if (window == NULL)
        return 1;

    DestroyWindow (window);
    puts ("desktop ready");
    fflush (stdout);
    Sleep (INFINITE);
    return 0;
}
