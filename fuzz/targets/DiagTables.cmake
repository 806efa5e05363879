# The readers of the tables a loop controller uploads for the diagnostics window.
qor_fuzz_target(DiagTables
  SOURCE DiagTablesFuzz.cpp
  LINK_SOURCES comms/diagnostics/DiagnosticTables.cpp
  DEPENDS qor_core
)
