# The rules file loader and the rule parser, with the sources they use.
qor_fuzz_target(RuleParser
  SOURCE RuleParserFuzz.cpp
  LINK_SOURCES rules/NStatements.cpp rules/RuleFile.cpp rules/RuleLanguage.cpp rules/RuleParser.cpp
    core/ProgramException.cpp platform/helper/AsciiText.cpp platform/helper/CodePage.cpp
    platform/helper/TextFit.cpp platform/helper/Utf8.cpp
)
