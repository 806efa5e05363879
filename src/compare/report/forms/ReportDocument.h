// The comparison report's markup made into the preview's text document without reading it as HTML.
//
// Reading a large report's markup cost as much as laying it out: every element matched against the style
// sheet, every text run merged and split. The report is tables of a few shapes that differ only in their
// texts, so each shape is read as markup once, from a copy whose cell texts are stand-ins, and every
// table of that shape is made from it with its own texts: the same tables, cells, paragraphs and formats
// as the markup read in full gives, so the pages look the same.
#pragma once

#include <QString>

class QTextDocument;

namespace qor::compare::report {

// Fills `document` (empty) with `html` as setHtml would after the preview's clean-up of the markup
// (one style sheet, no blanks between tags); false, with `document` left empty, when `html` is not
// markup of the report's own shapes.
bool BuildReportDocument(QTextDocument& document, const QString& html);

}  // namespace qor::compare::report
