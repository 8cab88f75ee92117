/*
 * Sets the default values of header, time-stamp and frame records. Each kind's initialiser first
 * runs the initialiser of the part it inherits, on the same object, and then sets its own fields.
 * Texts mostly default to "Unknown", counts to 0, and conversion factors to 1.0. Any field an
 * initialiser does not assign keeps its current value.
 */
#include "common/EF_Module/records.h"

namespace kestravo {

void INITENSIMPARAM(EnSimParam& header) {
    header.attCount = 0;
    header.filetype = "Unknown";
    header.application = "Unknown";
    header.writtenby = "Unknown";
    header.creationdate = "Unknown";
    header.datatype = "Unknown";
    header.version = "Unknown";
    header.name = "Unknown";
}

void INITCOORDSYSPARAM(CoordSysParam& coordSys) {
    coordSys.projection = "Cartesian";
    coordSys.ellipsoid = "Unknown";
    coordSys.zone = 0;
}

void INITATTRIBUTE(Attribute& attribute) {
    attribute.name = "Unknown";
    attribute.units = "Unknown";
    attribute.attNumber = 0;
    attribute.attReserved = 0;
}

void INITR2CPARAM(R2CParam& header) {
    // The header binds to EnSimParam& through its base class. The two part initialisers touch
    // disjoint fields, so their order does not matter.
    INITENSIMPARAM(header);
    INITCOORDSYSPARAM(header.coordSys);
    header.xcount = 0;
    header.ycount = 0;
    header.spareCount = 0;
    header.xdelta = 0.0f;
    header.ydelta = 0.0f;
    header.xorigin = 0.0f;
    header.yorigin = 0.0f;
    header.angle = 0.0f;
    // The default is 1.0, not the 0.0 that the member initialiser gives a fresh record.
    // INITTB0PARAM, by contrast, sets a tb0 header's unitconversion to 0.0.
    header.unitconversion = 1.0f;
    header.frameCount = 0;
    header.surveydate = "Unknown";
    header.surveytime = "Unknown";
}

void INITSHEDPARAM(ShedParam& header) {
    // The R2C, EnSim and coordSys parts are set first. The watershed fields follow, with
    // elevconversion also defaulting to 1.0 rather than 0.0.
    INITR2CPARAM(header);
    header.nominalgridsize_al = 0.0f;
    header.contourinterval = 0.0f;
    header.elevconversion = 1.0f;
    header.classcount = 0;
    header.numriverclasses = 0;
    header.totalnumofgrids = 0;
    header.numgridsinbasin = 0;
    header.debuggridno = 0;
}

void INITRAINPARAM(RainParam& header) {
    INITR2CPARAM(header);
    header.rainReserved1 = 0;
    header.rainReserved2 = 0;
}

// A TempParam has no fields of its own, so this does exactly what INITR2CPARAM does.
void INITTEMPPARAM(TempParam& header) { INITR2CPARAM(header); }

void INITGSMPARAM(GSMParam& header) { INITR2CPARAM(header); }

void INITSWEPARAM(SWEParam& header) {
    INITR2CPARAM(header);
    header.initheatdeficit = 0.0f;
}

void INITTIMESTAMP(TimeStamp& timeStamp) {
    timeStamp.year = 0;
    timeStamp.month = 0;
    timeStamp.day = 0;
    timeStamp.hour = 0;
    timeStamp.minute = 0;
    timeStamp.second = 0;
    timeStamp.millisecond = 0;
}

void INITFRAMERECORD(FrameRecord& frameRec) {
    INITTIMESTAMP(frameRec.timeStamp);
    frameRec.frameReserved1 = 0;
    frameRec.frameReserved2 = 0;
    // frame and step are not assigned here.
    frameRec.frameReservedText = "";
}

}  // namespace kestravo
