# The loop-controller diagnostics link: frames in and the replies they become.
qor_fuzz_target(DiagReplies
  SOURCE DiagRepliesFuzz.cpp
  LINK_SOURCES comms/diagnostics/AsyncProtocol.cpp comms/diagnostics/DiagXcp.cpp comms/session/XcpRequests.cpp
    comms/TraceMask.cpp
  DEPENDS qor_core qor_platform_serial qor_platform_rpc
)
