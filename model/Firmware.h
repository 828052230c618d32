#pragma once

#include <juce_core/juce_core.h>

/** Describes a firmware image: where its bytes are, how many, and what the firmware is.
    Not polymorphic ownership: the destructor is protected and not virtual, so an object is always
    deleted as the class it was made as, never through a FirmwareBaseClass pointer. */
class FirmwareBaseClass
{
public:
    FirmwareBaseClass (const juce::String& deviceName, const juce::String& versionText, juce::int32 svn)
        : name (deviceName), version (versionText), svnNumber (svn)
    {
    }

    virtual const juce::uint8* getData() { return data; }
    virtual juce::int32 getSize() { return (juce::int32) size; }
    virtual juce::String getName() { return name; }
    virtual void setName (const juce::String& newName) { name = newName; }
    virtual juce::String getVersion() { return version; }
    virtual juce::int32 getSVNNumber() { return svnNumber; }
    virtual void setUserValue (juce::int32 value) { userValue = value; }
    virtual juce::int32 getUserValue() { return userValue; }

protected:
    ~FirmwareBaseClass() = default;

    const juce::uint8* data = nullptr;
    juce::int64 size = 0;

private:
    juce::String name;
    juce::String version;
    juce::int32 svnNumber;
    juce::int32 userValue = 0;

    // No leak detector here: its friend declaration would make the protected destructor reachable.
    JUCE_DECLARE_NON_COPYABLE (FirmwareBaseClass)
};

/** The firmware image built into the program, with the version text and SVN number the build gives it. */
class FirmwareClass final : public FirmwareBaseClass
{
public:
    FirmwareClass();
    ~FirmwareClass() = default;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FirmwareClass)
};
