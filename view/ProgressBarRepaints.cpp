#include "view/ProgressBarRepaints.h"

namespace view
{

ProgressBarRepaints::ProgressBarRepaints (juce::Component& barToPaint, const double& valueToWatch)
    : bar (barToPaint), value (valueToWatch)
{
}

void ProgressBarRepaints::valueChanged()
{
    state = value == 1.0 ? State::settling : State::drawing;
}

void ProgressBarRepaints::valueIsFinal()
{
    // Inside [0, 1) the bar stops repainting by itself once it shows the value.
    const bool animated = ! (value >= 0.0 && value < 1.0);

    if (animated && state == State::drawing)
        state = State::settling;
}

void ProgressBarRepaints::paint (juce::Graphics& g)
{
    // What the framework does for a component without a cached image.
    bar.paintEntireComponent (g, false);

    if (state == State::drawingFinal)
    {
        state = State::settled;
        settledBounds = bar.getBounds();
    }
}

bool ProgressBarRepaints::invalidateAll()
{
    switch (state)
    {
        case State::settling:
            // The bar asks for a repaint as its timer takes the new value, which this paint will show.
            state = State::drawingFinal;
            return true;

        case State::settled:
            if (bar.getBounds() == settledBounds)
                return false;

            // Resized: drawn once more at the new size, then left alone again.
            state = State::drawingFinal;
            return true;

        case State::drawing:
        case State::drawingFinal:
        default:
            return true;
    }
}

bool ProgressBarRepaints::invalidate (const juce::Rectangle<int>&)
{
    return invalidateAll();
}

void ProgressBarRepaints::releaseResources()
{
}

} // namespace view
