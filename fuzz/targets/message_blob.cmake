# The message-list blob decoder, with the helper sources it uses.
qor_fuzz_target(message_blob
  SOURCE MessageBlobFuzz.cpp
  LINK_SOURCES
    platform/helper/ByteOrder.cpp platform/helper/CodePage.cpp platform/helper/Crc16.cpp
    platform/helper/Escapes.cpp platform/helper/MessageList.cpp platform/helper/TextRoutines.cpp
    platform/helper/TextFit.cpp platform/helper/Utf8.cpp
)
