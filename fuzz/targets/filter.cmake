# The filter compiler. Only the db sources it needs: the rest of the engine brings a file-system layer and
# table code the compiler does not use.
qor_fuzz_target(filter
  SOURCE FilterFuzz.cpp
  LINK_SOURCES platform/db/Filter.cpp platform/db/Schema.cpp platform/db/Value.cpp platform/helper/AsciiText.cpp
  DEPENDS PkgConfig::SQLITE3
)
