# The serial line's deframer.
qor_fuzz_target(LineDeframer
  SOURCE LineDeframerFuzz.cpp
  LINK_SOURCES servers/pim/LineFrame.cpp
)
