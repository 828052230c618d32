// AtkComponent: where an element is on the screen, its layer, and the keyboard focus given to it.

#include "view/atspi/AtkInterfaces.h"

namespace view::atspi
{

void putArea (juce::Rectangle<int> area, gint* x, gint* y, gint* width, gint* height)
{
    if (x != nullptr) *x = area.getX();
    if (y != nullptr) *y = area.getY();
    if (width != nullptr) *width = area.getWidth();
    if (height != nullptr) *height = area.getHeight();
}

namespace
{

void getExtents (AtkComponent* object, gint* x, gint* y, gint* width, gint* height, AtkCoordType coordType)
{
    auto* handler = handlerOf (object);
    putArea (handler != nullptr ? toDesktop (handler->getComponent().getScreenBounds(), windowOf (*handler), originOf (coordType))
                                : juce::Rectangle<int>(),
             x, y, width, height);
}

gboolean grabFocus (AtkComponent* object)
{
    auto* handler = handlerOf (object);

    if (handler == nullptr)
        return FALSE;

    handler->grabFocus();
    return TRUE;
}

AtkLayer getLayer (AtkComponent* object)
{
    auto* handler = handlerOf (object);
    return handler != nullptr && isWindow (handler->getRole()) ? ATK_LAYER_WINDOW : ATK_LAYER_WIDGET;
}

} // namespace

void initComponent (gpointer iface, gpointer)
{
    auto* component = static_cast<AtkComponentIface*> (iface);
    component->get_extents = getExtents;
    component->grab_focus = grabFocus;
    component->get_layer = getLayer;
}

} // namespace view::atspi
