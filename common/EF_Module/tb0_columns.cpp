/*
 * Fills the per-column arrays of tb0 header metadata, one keyword line at a time. The keyword
 * selects the array. The number of words in the value sets both colCount and the array's new
 * length, and one free-format read then fills the array. Each kind's parser tries its own
 * coefficient or value keywords and passes any other keyword to PARSETB0COLUMNMETADATA, which
 * returns 0 for keywords it does not know. Every parser copies the value into its own static text
 * before counting or reading, so the caller's value is only read.
 */
#include "common/EF_Module/tb0_columns.h"

#include <span>
#include <vector>

#include "common/EF_Module/keyword_match.h"
#include "common/EF_ParseUtilities.h"
#include "platform/free_input.h"

namespace kestravo {

namespace {

// Each ELEVATION element is set to this value whenever a ":columnunits" line is stored.
constexpr float kMissingValue = -999.0f;

using ValueCopy = FixedText<32768>;

template <class T>
void replaceColumn(Allocatable<T>& column, int n) {
    // An existing array is released before the new length is allocated, so a later line with the
    // same keyword can change that array's length.
    if (column.allocated()) column.deallocate();
    column.allocateOrFail(n);
}

template <class T>
void readColumn(std::string_view copy, Allocatable<T>& column, int n) {
    // Numeric columns are read as a single list item spanning the first n elements.
    readFree(copy, {std::span<T>(column.data(), static_cast<std::size_t>(n))});
}

// Text elements go into the read list one by one, so each is cut or padded
// to its own width.
template <std::size_t W>
void readColumn(std::string_view copy, Allocatable<FixedText<W>>& column, int n) {
    std::vector<FreeItem> items;
    items.reserve(static_cast<std::size_t>(n));
    // Elements are taken as column(i) for i from 1 to n. Each FreeItem refers to the element
    // itself, so the read writes into the array.
    for (int i = 1; i <= n; ++i) items.emplace_back(column(i));
    readFree(copy, FreeList(items.data(), items.size()));
}

// The word count sets colCount and the array's length; one free-format read
// of that many values then fills it from the parser's own copy of the value.
template <class T>
int parseColumnLine(TB0ColumnMetaData& metaData, Allocatable<T>& column, TextSpan value, ValueCopy& copy) {
    // The value is copied into the parser's static text first. COUNTWORDS and the read both work
    // on that copy.
    copy = asView(value);
    // For example, a value of " 12.5  7.0 3 " gives n of 3, so colCount becomes 3 and the array
    // gets three elements. A quoted name containing a blank counts as two words.
    const int n = COUNTWORDS(copy.view());
    // A blank value returns here, before colCount or any array has changed.
    if (n == 0) return -1;
    metaData.colCount = n;
    replaceColumn(column, n);
    readColumn(copy.view(), column, n);
    return 1;
}

}  // namespace

void INITTB0COLUMNMETADATA(TB0ColumnMetaData& metaData) { metaData.colCount = 0; }
void INITFLOWCOLUMNMETADATA(FlowColumnMetaData& metaData) { INITTB0COLUMNMETADATA(metaData); }
void INITRESVCOLUMNMETADATA(ResvColumnMetaData& metaData) { INITTB0COLUMNMETADATA(metaData); }
void INITDIVCOLUMNMETADATA(DivColumnMetaData& metaData) { INITTB0COLUMNMETADATA(metaData); }
void INITRESVINCOLUMNMETADATA(ResvInColumnMetaData& metaData) { INITTB0COLUMNMETADATA(metaData); }
void INITRAGCOLUMNMETADATA(RagColumnMetaData& metaData) { INITTB0COLUMNMETADATA(metaData); }
void INITLVLCOLUMNMETADATA(LvlColumnMetaData& metaData) { INITTB0COLUMNMETADATA(metaData); }
void INITCOURSECOLUMNMETADATA(CourseColumnMetaData& metaData) { INITTB0COLUMNMETADATA(metaData); }

int PARSETB0COLUMNMETADATA(TB0ColumnMetaData& metaData, std::string_view keyword, int keyLen, TextSpan value) {
    static ValueCopy copy;
    auto& m = metaData;
    // Because keywordIs pads the shorter text with blanks, ":columnlocationx1" does not equal
    // ":columnlocationx". Testing the shorter keyword first therefore does not capture the longer
    // one.
    if (keywordIs(keyword, keyLen, ":columnlocationx")) return parseColumnLine(m, m.COLLOCX, value, copy);
    if (keywordIs(keyword, keyLen, ":columnlocationy")) return parseColumnLine(m, m.COLLOCY, value, copy);
    if (keywordIs(keyword, keyLen, ":columnlocationx1")) return parseColumnLine(m, m.COLLOCX1, value, copy);
    if (keywordIs(keyword, keyLen, ":columnlocationy1")) return parseColumnLine(m, m.COLLOCY1, value, copy);
    if (keywordIs(keyword, keyLen, ":columnname")) return parseColumnLine(m, m.COLNAME, value, copy);
    // A ":columclasscount" line fills COLTYPE, whose elements are eight-character texts.
    if (keywordIs(keyword, keyLen, ":columclasscount")) return parseColumnLine(m, m.COLTYPE, value, copy);
    if (keywordIs(keyword, keyLen, ":columnunits")) {
        // The units line is read first. ELEVATION is rebuilt only if that read stored something,
        // and a blank units line leaves ELEVATION as it was.
        const int result = parseColumnLine(m, m.COLUNITS, value, copy);
        if (result == 1) {
            // m.colCount now holds the word count of the units line, so ELEVATION gets the same
            // length as COLUNITS. An ":elevation" line read before this one is therefore replaced.
            replaceColumn(m.ELEVATION, m.colCount);
            for (int i = 1; i <= m.colCount; ++i) m.ELEVATION(i) = kMissingValue;
        }
        return result;
    }
    // A later ":elevation" line replaces the missing values with its own array, whose length comes
    // from its own word count.
    if (keywordIs(keyword, keyLen, ":elevation")) return parseColumnLine(m, m.ELEVATION, value, copy);
    return 0;
}

int PARSEFLOWCOLUMNMETADATA(FlowColumnMetaData& metaData, std::string_view keyword, int keyLen, TextSpan value) {
    static ValueCopy copy;
    auto& m = metaData;
    // This kind's own keywords come first. Anything else falls through to the shared column
    // keywords, where 0 marks a keyword that neither parser knows.
    if (keywordIs(keyword, keyLen, ":coeff1")) return parseColumnLine(m, m.COLCOEFF1, value, copy);
    if (keywordIs(keyword, keyLen, ":coeff2")) return parseColumnLine(m, m.COLCOEFF2, value, copy);
    if (keywordIs(keyword, keyLen, ":coeff3")) return parseColumnLine(m, m.COLCOEFF3, value, copy);
    if (keywordIs(keyword, keyLen, ":coeff4")) return parseColumnLine(m, m.COLCOEFF4, value, copy);
    if (keywordIs(keyword, keyLen, ":value1")) return parseColumnLine(m, m.COLVALUE1, value, copy);
    return PARSETB0COLUMNMETADATA(metaData, keyword, keyLen, value);
}

int PARSERESVCOLUMNMETADATA(ResvColumnMetaData& metaData, std::string_view keyword, int keyLen, TextSpan value) {
    static ValueCopy copy;
    auto& m = metaData;
    // COLCOEFF1 to COLCOEFF5 are double arrays, so readColumn reads those values in double
    // precision. COLCOEFF6 and COLCOEFF7 are read as float.
    if (keywordIs(keyword, keyLen, ":coeff1")) return parseColumnLine(m, m.COLCOEFF1, value, copy);
    if (keywordIs(keyword, keyLen, ":coeff2")) return parseColumnLine(m, m.COLCOEFF2, value, copy);
    if (keywordIs(keyword, keyLen, ":coeff3")) return parseColumnLine(m, m.COLCOEFF3, value, copy);
    if (keywordIs(keyword, keyLen, ":coeff4")) return parseColumnLine(m, m.COLCOEFF4, value, copy);
    if (keywordIs(keyword, keyLen, ":coeff5")) return parseColumnLine(m, m.COLCOEFF5, value, copy);
    if (keywordIs(keyword, keyLen, ":coeff6")) return parseColumnLine(m, m.COLCOEFF6, value, copy);
    if (keywordIs(keyword, keyLen, ":coeff7")) return parseColumnLine(m, m.COLCOEFF7, value, copy);
    return PARSETB0COLUMNMETADATA(metaData, keyword, keyLen, value);
}

int PARSEDIVCOLUMNMETADATA(DivColumnMetaData& metaData, std::string_view keyword, int keyLen, TextSpan value) {
    static ValueCopy copy;
    // ":value1" is the only keyword of its own for a diversion table.
    if (keywordIs(keyword, keyLen, ":value1")) return parseColumnLine(metaData, metaData.COLVALUE1, value, copy);
    return PARSETB0COLUMNMETADATA(metaData, keyword, keyLen, value);
}

int PARSERESVINCOLUMNMETADATA(ResvInColumnMetaData& metaData, std::string_view keyword, int keyLen, TextSpan value) {
    static ValueCopy copy;
    // Each of these parsers has its own static copy, separate from the shared parser's copy.
    if (keywordIs(keyword, keyLen, ":value1")) return parseColumnLine(metaData, metaData.COLVALUE1, value, copy);
    return PARSETB0COLUMNMETADATA(metaData, keyword, keyLen, value);
}

int PARSERAGCOLUMNMETADATA(RagColumnMetaData& metaData, std::string_view keyword, int keyLen, TextSpan value) {
    // With no keywords of its own, this kind accepts exactly the shared column keywords. The same
    // holds for the two parsers below.
    return PARSETB0COLUMNMETADATA(metaData, keyword, keyLen, value);
}

int PARSELVLCOLUMNMETADATA(LvlColumnMetaData& metaData, std::string_view keyword, int keyLen, TextSpan value) {
    return PARSETB0COLUMNMETADATA(metaData, keyword, keyLen, value);
}

int PARSECOURSECOLUMNMETADATA(CourseColumnMetaData& metaData, std::string_view keyword, int keyLen, TextSpan value) {
    return PARSETB0COLUMNMETADATA(metaData, keyword, keyLen, value);
}

}  // namespace kestravo
