#pragma once

#include "controller/Endpoint.h"

namespace model
{

/** The model's endpoint: everything it sends goes to the controller. */
class ModelInterface : public controller::Endpoint
{
public:
    explicit ModelInterface (controller::ControllerIF* c) noexcept : controller (c) {}

    virtual juce::Array<juce::uint8> getNextPackage() = 0;
    virtual juce::String getName() = 0;
    virtual juce::String getVersion() = 0;
    virtual juce::String getSVNNumberText() = 0;
    virtual juce::String getHelpText() = 0;
    virtual void rewind() = 0;

protected:
    controller::ControllerIF* const controller;
};

} // namespace model
