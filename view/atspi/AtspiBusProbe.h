#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace view::atspi
{

/** Finds out, off the message thread, whether the accessibility bus answers: the session bus's
    org.a11y.Bus gives its address, and the bus there answers a greeting, each within a short time.
    The adaptor's own first exchanges are synchronous on the message thread and wait up to libdbus's
    25 s each; the bridge starts it only once this has seen them answered. Its own private connections
    only, closed again; it touches nothing of GLib's or the adaptor's. */
class AtspiBusProbe final : private juce::Thread
{
public:
    AtspiBusProbe();
    ~AtspiBusProbe() override;

    /** Whether the probe has ended, and then whether the bus answered. */
    bool finished() const { return done.load(); }
    bool answered() const { return found.load(); }

private:
    void run() override;
    bool probe();

    std::atomic<bool> done { false }, found { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AtspiBusProbe)
};

} // namespace view::atspi
