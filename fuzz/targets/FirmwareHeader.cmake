# The header of a firmware file.
qor_fuzz_target(FirmwareHeader
  SOURCE FirmwareHeaderFuzz.cpp
  LINK_SOURCES comms/firmware/FirmwareHeader.cpp platform/helper/Crc16.cpp platform/helper/AsciiText.cpp
  DEPENDS qor_platform_fs qor_platform_ui
)
