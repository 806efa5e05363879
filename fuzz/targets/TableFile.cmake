# The check of a table file that comes from outside, what a file it takes may hold, and its making into a
# layout of the program's. The engine's sources it runs are built into the target (the library's unity
# batches would bring them twice).
qor_fuzz_target(TableFile
  SOURCE TableFileFuzz.cpp
  LINK_SOURCES
    platform/db/TableFile.cpp platform/db/TableOwners.cpp platform/db/Sqlite.cpp platform/db/FileLocks.cpp
    platform/db/GroupCommit.cpp platform/db/Schema.cpp platform/db/Value.cpp platform/db/TableDefs.cpp
    platform/db/FieldValues.cpp
    platform/db/Session.cpp
  DEPENDS PkgConfig::SQLITE3 qor_platform_fs qor_platform_helper qor_platform_log
)
if(NOT QOR_FUZZ_REPLAY)
  # The owners' list the engine holds (none in this build), generated beside the library.
  target_sources(qor_fuzz_TableFile PRIVATE ${CMAKE_BINARY_DIR}/src/platform/db/BuiltInTableOwners.cpp)
endif()
