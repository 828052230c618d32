// uia-probe: asks a window for its UI Automation root, as a screen reader's UI Automation does when it
// meets the window, and reports what the window answered.
//
//   uia-probe "WINDOW TITLE" [--wait-ms N] [--press | --close]
//
// Waits (up to N ms, default 20000) for a visible top-level window of that title, sends it WM_GETOBJECT
// with UiaRootObjectId, and prints "answer: X": 0 is the window's refusal (no provider handed over).
// With --press the message's wParam is 1, which tells the stand-in UI Automation core to press, after
// its walk, the button that UIA_STANDIN_PRESS names (a convention of these two test programs; the
// framework passes wParam on unread). With --close it asks nothing and posts WM_CLOSE instead, as the
// window's close button does. Exit code: 0 for an answer other than 0 (or a close posted), 1 for a
// refusal, 2 when no such window appeared.

#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain (int argc, wchar_t* argv[])
{
    if (argc < 2)
        return 2;

    DWORD waitMs = 20000;
    bool press = false, close = false;

    for (int i = 2; i < argc; ++i)
    {
        if (std::wcscmp (argv[i], L"--wait-ms") == 0 && i + 1 < argc)
            waitMs = (DWORD) _wtoi (argv[++i]);
        else if (std::wcscmp (argv[i], L"--press") == 0)
            press = true;
        else if (std::wcscmp (argv[i], L"--close") == 0)
            close = true;
    }

    HWND window = nullptr;

    for (const auto start = GetTickCount(); GetTickCount() - start < waitMs; Sleep (100))
        if ((window = FindWindowW (nullptr, argv[1])) != nullptr && IsWindowVisible (window))
            break;

    if (window == nullptr)
    {
        std::printf ("no window\n");
        return 2;
    }

    if (close)
        return PostMessageW (window, WM_CLOSE, 0, 0) ? 0 : 1;

    DWORD_PTR answer = 0;
    const auto sent = SendMessageTimeoutW (window, WM_GETOBJECT, press ? 1 : 0, (LPARAM) (LONG) -25 /* UiaRootObjectId */,
                                           SMTO_ABORTIFHUNG, 20000, &answer);
    std::printf ("answer: %llu%s\n", (unsigned long long) answer, sent ? "" : " (the window did not answer in time)");
    std::fflush (stdout);

    return sent && answer != 0 ? 0 : 1;
}
