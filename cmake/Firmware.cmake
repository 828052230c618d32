# Placeholder: the firmware image step (validation and embedding) comes with the firmware issue.
set(FIRMWARE_VERSION "1.4.08" CACHE STRING "Version text of the firmware image built into the program")
set(FIRMWARE_SVN_NUMBER 1211 CACHE STRING "SVN number of the firmware image built into the program")
add_library(firmware_image INTERFACE)
