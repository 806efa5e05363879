# The serial line's deframer.
qor_fuzz_target(LineDeframer
  SOURCE LineDeframerFuzz.cpp
  LINK_SOURCES platform/serial/LineFrame.cpp
)
