#pragma once

#include "program/ChildProcess.h"

namespace program_test
{

/** The engine's protocol variants that the program does not use, with faults of the pedal that only
    matter there. */
struct EngineSetup
{
    bool numericSvnNumber = false;
    bool extendedRequests = false;
    bool svnAnswersLost = false;    ///< the pedal never answers the SVN number request
    bool wrongModelId = false;      ///< the pedal's replies carry another model identifier
    int latePackageDone = 0;        ///< this package-done reply (1: the first) goes out 2700 ms late
};

/** Runs one update in this process with the program's own components but the view: controller, model,
    built-in image, MIDI link and update engine (acknowledged transfer, not a legacy device), over
    in-memory ports to a virtual pedal. The user's click is an UpdateRequest to the controller. Asked
    for its firmware number, the pedal answers the image's own, as a pedal that took the image does: the
    version text, or with numericSvnNumber the SVN number.

    Reports in the host program's terms ("status", "device", "exit-code", "pedal1.received" and so on,
    see tests/host/ProgramHost.cpp), so that the same checks apply. Here "pedal1.received" counts the
    image's messages only: the protocol's requests (finish, SVN number) come on top; "pedal1.svn-requests"
    counts the SVN number requests. */
Outcome runEngine (const EngineSetup& setup);

} // namespace program_test
