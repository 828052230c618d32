#pragma once

namespace view
{

/** False when the operating system's window system is known to refuse windows even though the framework
    may list a screen. Each platform has its own (WindowSystemLinux.cpp, WindowSystemWindows.cpp). */
bool canCreateWindows();

/** The one line the program prints when it cannot open its window, naming what the user can check on
    this platform. */
extern const char noWindowSystemMessage[];

} // namespace view
