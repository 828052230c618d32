#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

typedef struct DBusConnection DBusConnection;

namespace view::atspi
{

/** One method call from the accessibility bus, as far as the guard reads it: its names, its signature,
    its top-level numbers and strings in order, the type inside its first top-level variant, and its
    weight (every value in it, nested ones too, plus the bytes of its strings). */
struct BusRequest
{
    std::string interface, member, signature;
    std::vector<std::int64_t> numbers;
    std::vector<std::string> strings;
    std::string variantSignature;
    std::size_t weight = 0;
};

/** What the guard does with a request: hands it to the adaptor, answers it with a D-Bus error, or
    answers "GetApplicationBusAddress" itself with no address (no peer-to-peer server is ever made). */
struct BusVerdict
{
    enum class Kind { pass, refuse, answerNoPeerAddress };

    Kind kind = Kind::pass;
    const char* error = nullptr; // the D-Bus error's name when refused
    std::string why;

    bool passes() const { return kind == Kind::pass; }
};

/** The guard's decision, from the request alone: the AT-SPI interfaces' signatures, the ranges of their
    offsets, coordinates and enumerations, and the weight a request may have. */
BusVerdict judgeBusRequest (const BusRequest& request);

/** The heaviest request passed on: a screen reader's calls weigh a few dozen. */
constexpr std::size_t maxRequestWeight = 4096;

/** Puts the guard in front of the adaptor on the connection (a filter, which libdbus runs before the
    objects' handlers), for the connection's whole life. */
bool guardConnection (DBusConnection* connection);

/** Whether a request over the weight was refused since the last question. libdbus has read it whole by
    then, and the allocator keeps what held it unless it is asked to give it back (malloc_trim). */
bool refusedHeavyRequest();

} // namespace view::atspi
