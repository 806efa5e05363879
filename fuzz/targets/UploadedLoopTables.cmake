# The readers of the tables a loop controller uploads.
qor_fuzz_target(UploadedLoopTables
  SOURCE UploadedLoopTablesFuzz.cpp
  LINK_SOURCES paneldb/looptables/UploadDecoder.cpp
  DEPENDS qor_core
)
