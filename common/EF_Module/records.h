// The records of EnSim r2c headers, time stamps and frame lines, and their
// initialisers.
//
// A fresh record holds blanks in every text and 0 in every number; the
// initialiser of its kind then sets the defaults and leaves the fields it
// keeps as they were. Each header kind begins with its parts by public
// inheritance, so a ShedParam& binds to R2CParam& and EnSimParam&, and a
// parser or initialiser of a part touches only that part.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/allocatable.h"
#include "platform/fixed_text.h"

namespace kestravo {

// One attribute grid of an EnSim grid file.
struct Attribute {
    FixedText<64> name;
    FixedText<16> units;
    std::int32_t attNumber = 0;
    std::int32_t attReserved = 0;
    Allocatable<float> val;  // one value per cell, element (row - 1) * xcount + column
};

// The attributes of a header, indexed 1 to 1000.
class AttributeList {
public:
    static constexpr int capacity = 1000;

    Attribute& operator()(int i) { return items_[static_cast<std::size_t>(i - 1)]; }
    const Attribute& operator()(int i) const { return items_[static_cast<std::size_t>(i - 1)]; }

    static constexpr int size() { return capacity; }
    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::array<Attribute, capacity> items_;
};

// The part common to every EnSim header. With its 1000 attributes every
// header record is well over 100 KB: keep headers static or on the heap
// (std::make_unique in tests), never in a stack frame.
struct EnSimParam {
    AttributeList ATTLIST;
    std::int32_t attCount = 0;
    std::int32_t fileFormat = 0;  // 0 ascii, 1 binary
    FixedText<8> filetype;
    FixedText<32> application;
    FixedText<32> writtenby;
    FixedText<32> creationdate;
    FixedText<32> datatype;
    FixedText<16> version;
    FixedText<64> name;
};

struct CoordSysParam {
    FixedText<12> projection;
    FixedText<12> ellipsoid;
    std::int32_t zone = 0;
};

// The header of an r2c grid file.
struct R2CParam : EnSimParam {
    CoordSysParam coordSys;
    std::int32_t xcount = 0;
    std::int32_t ycount = 0;
    std::int32_t spareCount = 0;
    float xdelta = 0.0f;
    float ydelta = 0.0f;
    float xorigin = 0.0f;  // western edge
    float yorigin = 0.0f;  // southern edge
    float angle = 0.0f;
    float unitconversion = 0.0f;
    std::int32_t frameCount = 0;
    FixedText<32> surveydate;
    FixedText<32> surveytime;
    FixedText<64> attributename;
    FixedText<32> attributeunits;
};

// The header of the watershed file.
struct ShedParam : R2CParam {
    float nominalgridsize_al = 0.0f;
    float contourinterval = 0.0f;
    float elevconversion = 0.0f;
    std::int32_t classcount = 0;
    std::int32_t numriverclasses = 0;
    std::int32_t totalnumofgrids = 0;
    std::int32_t numgridsinbasin = 0;
    std::int32_t debuggridno = 0;
    FixedText<128> sourcefilename;
};

struct RainParam : R2CParam {
    std::int32_t rainReserved1 = 0;
    std::int32_t rainReserved2 = 0;
};

// Any r2c time series as the r2c reader keeps it.
struct TempParam : R2CParam {};

struct GSMParam : R2CParam {};

// The header of a snow-water-equivalent grid.
struct SWEParam : R2CParam {
    float initheatdeficit = 0.0f;
};

struct TimeStamp {
    std::int32_t year = 0;
    std::int32_t month = 0;
    std::int32_t day = 0;
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    std::int32_t second = 0;
    std::int32_t millisecond = 0;
};

// One parsed ":Frame" line.
struct FrameRecord {
    TimeStamp timeStamp;
    std::int32_t frame = 0;
    std::int32_t step = 0;
    std::int32_t frameReserved1 = 0;
    std::int32_t frameReserved2 = 0;
    FixedText<5> frameReservedText;
};

// Keeps fileFormat and every ATTLIST entry, its grid included.
void INITENSIMPARAM(EnSimParam& header);
void INITCOORDSYSPARAM(CoordSysParam& coordSys);
// Keeps val.
void INITATTRIBUTE(Attribute& attribute);
// Keeps attributename and attributeunits.
void INITR2CPARAM(R2CParam& header);
// Keeps sourcefilename.
void INITSHEDPARAM(ShedParam& header);
void INITRAINPARAM(RainParam& header);
void INITTEMPPARAM(TempParam& header);
void INITGSMPARAM(GSMParam& header);
void INITSWEPARAM(SWEParam& header);
void INITTIMESTAMP(TimeStamp& timeStamp);
// Keeps frame and step, so the last frame line parsed survives.
void INITFRAMERECORD(FrameRecord& frameRec);

}  // namespace kestravo
