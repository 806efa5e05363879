# The network protocol's reply frame reader.
qor_fuzz_target(NlpFrameReader
  SOURCE NlpFrameReaderFuzz.cpp
  LINK_SOURCES servers/nlp/NlpTlv.cpp servers/nlp/NlpFrame.cpp
  DEPENDS qor_platform_helper qor_platform_ini qor_platform_paths
)
