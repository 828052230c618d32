#pragma once

#include <juce_core/juce_core.h>
#include <vector>

namespace testing_support
{

/** Bytes as a std::vector, so that gtest prints them when a comparison fails. */
using Bytes = std::vector<juce::uint8>;

inline Bytes toVector (const juce::Array<juce::uint8>& a)
{
    return Bytes (a.begin(), a.end());
}

inline juce::Array<juce::uint8> toArray (const Bytes& v)
{
    juce::Array<juce::uint8> a;

    for (auto b : v)
        a.add (b);

    return a;
}

} // namespace testing_support
