#pragma once

#include "controller/Endpoint.h"

namespace downloader
{

/** The update engine's endpoint: everything it sends goes to the controller. */
class DownloaderInterface : public controller::Endpoint
{
public:
    explicit DownloaderInterface (controller::ControllerIF* c) noexcept : controller (c) {}

protected:
    controller::ControllerIF* const controller;
};

} // namespace downloader
