# The network protocol's TLV decoder.
qor_fuzz_target(TlvDecoder
  SOURCE TlvDecoderFuzz.cpp
  LINK_SOURCES servers/nlp/NlpTlv.cpp servers/nlp/NlpFrame.cpp
  DEPENDS qor_platform_helper qor_platform_ini qor_platform_paths
)
