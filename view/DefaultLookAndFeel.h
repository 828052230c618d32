#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace view
{

/** Makes a look and feel the framework's default for as long as this object lives.

    Every view that installs its own instance holds one of these, declared after the instance so that
    it goes first. Installations nest: the newest one is the default, and when one ends while it is the
    default, the default passes back to the newest instance still alive, or to the framework's own when
    none is left. So no component is ever drawn by an instance that has been destroyed, whatever order
    the views die in (a help window may outlive the panel's predecessor, or be replaced by a newer one).

    Message thread only, like everything that touches the default look and feel. */
class ScopedDefaultLookAndFeel final
{
public:
    explicit ScopedDefaultLookAndFeel (juce::LookAndFeel& lookAndFeelToInstall);
    ~ScopedDefaultLookAndFeel();

private:
    juce::LookAndFeel& lookAndFeel;

    // The living installations form a list in installation order; only its newest end is remembered
    // globally, and as a plain pointer, so there is no static object with a constructor.
    ScopedDefaultLookAndFeel* older = nullptr;
    ScopedDefaultLookAndFeel* newer = nullptr;
    static ScopedDefaultLookAndFeel* newest;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScopedDefaultLookAndFeel)
};

} // namespace view
