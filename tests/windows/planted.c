/* A DLL that the Windows tests plant where an ordinary user of the PC can write, under a name that the
   program might pick up (tests/windows/program-test.sh). Whenever it runs it appends its own path to
   C:\planted-ran.txt: the file's being there is the proof that it ran. */
#include <windows.h>

static void noteThatThisRan (HMODULE self)
{
    char path[MAX_PATH + 2];
    DWORD length = GetModuleFileNameA (self, path, MAX_PATH);
    HANDLE file = CreateFileA ("C:\\planted-ran.txt", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                               OPEN_ALWAYS, 0, NULL);
    path[length++] = '\n';
    WriteFile (file, path, length, &length, NULL);
    CloseHandle (file);
}

BOOL WINAPI DllMain (HINSTANCE self, DWORD reason, LPVOID unused)
{
    (void) unused;
    if (reason == DLL_PROCESS_ATTACH)
        noteThatThisRan (self);
    return TRUE;
}
