// The attribute grids of an EnSim grid file, and the small helpers that test
// names and projections and move through a file's header.
#pragma once

#include <string_view>

#include "common/EF_Module/records.h"

namespace kestravo {

// Reads the grids of ATTLIST entries 1 to attCount from `unitNum`, which is
// positioned on the first line after the header. Each entry's val gets
// xcount * ycount elements, read row by row; either every block begins with
// one "#" line or none does, as the first line says. A row cut short (a
// word that is not a number, the end of the file) stops at that value; its
// remaining elements stay 0 and the next row starts on the next line. Rows
// after the end of the file keep their zeros unread. An end of file on the
// first line or on a block's "#" line, a read that fails anywhere, and an
// allocation that fails or finds val already allocated, end the run with
// the I/O error.
void LOADATTRIBUTEDATA(EnSimParam& header, int xcount, int ycount, int unitNum);

// The projection, lower-cased, is exactly "latlong".
bool ISLATLONG(const CoordSysParam& coordSys);

// The name, lower-cased and without trailing blanks, ends in "r2c" (or
// "tb0"); only its first 256 characters count. A name shorter than three
// characters has no such ending: false.
bool ISFILETYPER2C(std::string_view fileName);
bool ISFILETYPETB0(std::string_view fileName);

// The first character, lower-cased, is "y" or "t".
bool GETBOOLEAN(std::string_view str);

// Reads up to and including the ":endheader" line, or up to and including
// the first line that is neither blank nor a comment nor a keyword line. A
// file that ends first is left at its end.
void GOTOSTARTOFDATA(int unitNum);

// GOTOSTARTOFDATA, then the number of lines up to the end of the file that
// are neither blank nor begin with "#".
int COUNTDATALINESAFTERHEADER(int unitNum);

// A placeholder: always 0.
int TIMESPANHOURS(const TimeStamp& first, const TimeStamp& second);

}  // namespace kestravo
