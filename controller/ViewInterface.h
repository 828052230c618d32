#pragma once

#include "controller/Endpoint.h"

namespace view
{

/** The view's endpoint: everything it sends goes to the controller. */
class ViewInterface : public controller::Endpoint
{
public:
    explicit ViewInterface (controller::ControllerIF* c) noexcept : controller (c) {}

protected:
    controller::ControllerIF* const controller;
};

} // namespace view
