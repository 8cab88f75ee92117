// The column metadata of tb0 table headers: one resizable array per column
// keyword, one element per column, and the parsers that fill them from one
// header line at a time.
//
// An array comes into existence on the first line of its keyword and is
// replaced by an array of that line's length on every later one, so the
// arrays may differ in length; colCount is the word count of the latest
// column line. Elements the line's read does not reach (after a slash or a
// null value) hold blanks or 0. The initialisers set colCount only and never
// release an array.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/allocatable.h"
#include "platform/fixed_text.h"

namespace kestravo {

struct TB0ColumnMetaData {
    std::int32_t colCount = 0;
    Allocatable<FixedText<64>> COLNAME;
    Allocatable<FixedText<16>> COLUNITS;
    Allocatable<FixedText<8>> COLTYPE;
    Allocatable<float> COLLOCX;
    Allocatable<float> COLLOCY;
    Allocatable<float> COLLOCX1;
    Allocatable<float> COLLOCY1;
    Allocatable<float> ELEVATION;  // reset to -999.0 by every ":columnunits" line
};

struct FlowColumnMetaData : TB0ColumnMetaData {
    Allocatable<float> COLCOEFF1;
    Allocatable<float> COLCOEFF2;
    Allocatable<float> COLCOEFF3;
    Allocatable<float> COLCOEFF4;
    Allocatable<float> COLVALUE1;
};

// The first five coefficients are read and kept in double precision.
struct ResvColumnMetaData : TB0ColumnMetaData {
    Allocatable<double> COLCOEFF1;
    Allocatable<double> COLCOEFF2;
    Allocatable<double> COLCOEFF3;
    Allocatable<double> COLCOEFF4;
    Allocatable<double> COLCOEFF5;
    Allocatable<float> COLCOEFF6;
    Allocatable<float> COLCOEFF7;
};

struct DivColumnMetaData : TB0ColumnMetaData {
    Allocatable<float> COLVALUE1;
};

struct ResvInColumnMetaData : TB0ColumnMetaData {
    Allocatable<float> COLVALUE1;
};

struct RagColumnMetaData : TB0ColumnMetaData {};
struct LvlColumnMetaData : TB0ColumnMetaData {};
struct CourseColumnMetaData : TB0ColumnMetaData {};

void INITTB0COLUMNMETADATA(TB0ColumnMetaData& metaData);
void INITFLOWCOLUMNMETADATA(FlowColumnMetaData& metaData);
void INITRESVCOLUMNMETADATA(ResvColumnMetaData& metaData);
void INITDIVCOLUMNMETADATA(DivColumnMetaData& metaData);
void INITRESVINCOLUMNMETADATA(ResvInColumnMetaData& metaData);
void INITRAGCOLUMNMETADATA(RagColumnMetaData& metaData);
void INITLVLCOLUMNMETADATA(LvlColumnMetaData& metaData);
void INITCOURSECOLUMNMETADATA(CourseColumnMetaData& metaData);

// One column line: 1 stored, -1 blank value (nothing changed), 0 a keyword
// the kind does not know. `value` is only read, as the whole list of column
// values. A value that does not read as a number, or a line holding fewer
// values than words (a quoted name with a blank in it), ends the run with
// the I/O error. Not re-entrant: each keeps its copy of the value in static text.
int PARSETB0COLUMNMETADATA(TB0ColumnMetaData& metaData, std::string_view keyword, int keyLen, TextSpan value);
int PARSEFLOWCOLUMNMETADATA(FlowColumnMetaData& metaData, std::string_view keyword, int keyLen, TextSpan value);
int PARSERESVCOLUMNMETADATA(ResvColumnMetaData& metaData, std::string_view keyword, int keyLen, TextSpan value);
int PARSEDIVCOLUMNMETADATA(DivColumnMetaData& metaData, std::string_view keyword, int keyLen, TextSpan value);
int PARSERESVINCOLUMNMETADATA(ResvInColumnMetaData& metaData, std::string_view keyword, int keyLen, TextSpan value);
int PARSERAGCOLUMNMETADATA(RagColumnMetaData& metaData, std::string_view keyword, int keyLen, TextSpan value);
int PARSELVLCOLUMNMETADATA(LvlColumnMetaData& metaData, std::string_view keyword, int keyLen, TextSpan value);
int PARSECOURSECOLUMNMETADATA(CourseColumnMetaData& metaData, std::string_view keyword, int keyLen, TextSpan value);

}  // namespace kestravo
