#pragma once

#include <cstdint>
#include <vector>

/** The development firmware image: the layout of the real one (start message, 630 data messages of
    160 bytes, end message) with made-up payload bytes. The payload comes from a fixed-seed generator
    of its own, so every machine and every compiler produces the same bytes; the committed image is
    checked against this function. Header-only so that the tests can call it without the tool. */
namespace dev_image
{

constexpr int dataMessageCount = 630;
constexpr int payloadSize = 151;
constexpr std::uint8_t manufacturer[3] = { 0x00, 0x22, 0x4b };
constexpr std::uint8_t modelId = 0x22;

/** xorshift32: tiny and fully specified, unlike the standard library's distributions. */
class Generator
{
public:
    explicit Generator (std::uint32_t seed) noexcept : state (seed != 0 ? seed : 1u) {}

    std::uint32_t next() noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }

private:
    std::uint32_t state;
};

inline void appendMessage (std::vector<std::uint8_t>& image, std::uint8_t command, std::uint8_t argument,
                           Generator* payload)
{
    image.push_back (0xf0);
    image.insert (image.end(), manufacturer, manufacturer + 3);
    image.push_back (0x00);
    image.push_back (modelId);
    image.push_back (command);
    image.push_back (argument);

    if (payload != nullptr)
        for (int i = 0; i < payloadSize; ++i)
            image.push_back (static_cast<std::uint8_t> ((payload->next() >> 24) & 0x7f));

    image.push_back (0xf7);
}

inline std::vector<std::uint8_t> make()
{
    Generator payload (0x5a334b22u);
    std::vector<std::uint8_t> image;
    image.reserve (9 + dataMessageCount * (9 + payloadSize) + 9);

    appendMessage (image, 0x51, 0x01, nullptr);

    for (int i = 0; i < dataMessageCount; ++i)
        appendMessage (image, 0x52, 0x00, &payload);

    appendMessage (image, 0x52, 0x01, nullptr);
    return image;
}

} // namespace dev_image
