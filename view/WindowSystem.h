#pragma once

namespace view
{

/** False when the operating system's window system is known to refuse windows even though the framework
    may list a screen. Each platform has its own (WindowSystemLinux.cpp, WindowSystemWindows.cpp). */
bool canCreateWindows();

} // namespace view
