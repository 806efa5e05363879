# The check of a table file that comes from outside, and what a file it takes may hold.
qor_fuzz_target(TableFile
  SOURCE TableFileFuzz.cpp
  LINK_SOURCES platform/db/TableFile.cpp
  DEPENDS qor_platform_db
)
