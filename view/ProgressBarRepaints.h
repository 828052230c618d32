#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace view
{

/** Lets a progress bar's repaints through only while what the bar draws can still change.

    The framework's progress bar repaints itself on its own timer, about 33 times a second, for as long
    as its value lies outside [0, 1), the full bar at 1.0 included, so that a look and feel can animate
    it. A full bar never changes, and a value past 1.0 (or below 0) that is the last of an update need
    not move on either: once the bar has drawn such a value, its further repaints are dropped until the
    value changes again. A change of the bar's size still goes through; so does anything that the
    window system asks to have drawn again.

    Installed as the bar's cached image, which the bar owns; the bar asks it whether each repaint
    should reach the screen, and it paints the bar as the bar would paint itself. */
class ProgressBarRepaints final : public juce::CachedComponentImage
{
public:
    /** `value` is the one the bar shows; it must outlive this object. */
    ProgressBarRepaints (juce::Component& barToPaint, const double& value);

    /** The value has changed: it is drawn (and animated) as usual; a full bar settles once drawn. */
    void valueChanged();

    /** No further value follows for now: a value that the bar animates settles once drawn. */
    void valueIsFinal();

    /** Whether the bar's repaints are being dropped. */
    bool isSettled() const noexcept { return state == State::settled; }

    void paint (juce::Graphics& g) override;
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>& area) override;
    void releaseResources() override;

private:
    enum class State
    {
        drawing,        // every repaint goes through
        settling,       // the value is final: the bar's next repaint draws it
        drawingFinal,   // that repaint is under way; the paint that follows settles
        settled         // drawn: repaints are dropped while the bar keeps its bounds
    };

    juce::Component& bar;
    const double& value;
    State state = State::drawing;
    juce::Rectangle<int> settledBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProgressBarRepaints)
};

} // namespace view
