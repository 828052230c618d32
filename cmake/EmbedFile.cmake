# Turns a binary file into a C++ source holding it as a constant byte array, without external tools.
#   cmake -DINPUT=image.syx -DOUTPUT=FirmwareImageData.cpp -P EmbedFile.cmake
if(NOT DEFINED INPUT OR NOT DEFINED OUTPUT)
    message(FATAL_ERROR "EmbedFile.cmake needs -DINPUT=... and -DOUTPUT=...")
endif()

file(SIZE "${INPUT}" size)
if(size EQUAL 0)
    # A C++ array cannot be empty; validate-image refuses such an image before this runs anyway.
    message(FATAL_ERROR "${INPUT} is empty")
endif()

file(READ "${INPUT}" hex HEX)

# Sixteen bytes to a line keeps the generated file readable and the compiler's lines short.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# (CMake's regular expressions have no {n} repetition.)
string(REPEAT "0x..," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")

file(WRITE "${OUTPUT}"
"// Generated from ${INPUT} by cmake/EmbedFile.cmake. Do not edit.
#include \"model/EmbeddedFirmwareImage.h\"

namespace embedded_firmware
{

const unsigned char imageData[] = {
    ${bytes}
};

const std::size_t imageSize = ${size};

} // namespace embedded_firmware
")
