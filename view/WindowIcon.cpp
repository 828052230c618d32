#include "view/WindowIcon.h"

#include "ProgramIcon.h"

namespace view
{

juce::Image windowIcon()
{
    constexpr int size = 64;
    juce::Image image (juce::Image::ARGB, size, size, true);

    if (auto drawable = juce::Drawable::createFromImageData (program_icon::icon_svg, program_icon::icon_svgSize))
    {
        juce::Graphics g (image);
        drawable->drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
    }

    return image;
}

void showWindowIcon (juce::Component& window)
{
    // The framework gives its windows no icon of their own; task bars and window lists would show a
    // generic one.
    if (auto* peer = window.getPeer())
        peer->setIcon (windowIcon());
}

} // namespace view
