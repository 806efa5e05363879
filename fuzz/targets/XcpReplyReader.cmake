# The direct module link's reply reader.
qor_fuzz_target(XcpReplyReader
  SOURCE XcpReplyReaderFuzz.cpp
  LINK_SOURCES comms/session/XcpReplyReader.cpp platform/serial/LineFrame.cpp
)
