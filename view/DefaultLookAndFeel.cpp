/*
 * Keeps the living installations in a doubly linked list whose newest entry is made the default
 * look and feel; a destructor can unlink its object from any position.
 */
#include "view/DefaultLookAndFeel.h"

namespace view
{

ScopedDefaultLookAndFeel* ScopedDefaultLookAndFeel::newest = nullptr;

ScopedDefaultLookAndFeel::ScopedDefaultLookAndFeel (juce::LookAndFeel& lookAndFeelToInstall)
    : lookAndFeel (lookAndFeelToInstall), older (newest)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (older != nullptr)
        older->newer = this;

    newest = this;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
}

ScopedDefaultLookAndFeel::~ScopedDefaultLookAndFeel()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (newer != nullptr)
        newer->older = older;
    else
        newest = older;

    // With three installed, ending the middle one joins its neighbours and leaves the default with
    // the newest.
    if (older != nullptr)
        older->newer = newer;

    // Someone may have installed another default since; that one stays.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel (newest != nullptr ? &newest->lookAndFeel : nullptr);
}

} // namespace view
