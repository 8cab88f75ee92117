// The r2c writer: the EnSim header, the frames or class grids of OUTARRAY in
// one of thirteen row layouts, and the closing once the announced counts are
// reached.
#pragma once

namespace kestravo {

// The unit of the writer's notes on the files it opens and closes, written
// to its default file "fort.98".
inline constexpr int kWriterDiagnosticsUnit = 98;

// frame_no and class_no both 0: opens FLN(flnNum) on unitNum and writes the
// header from the header in hand. Otherwise writes one grid of OUTARRAY in
// the layout frmt selects, with ":Frame" and ":EndFrame" for a time-series
// frame, and closes the unit when frame_no >= no_frames and
// class_no >= no_classes. Announcing several frames and several classes
// together ends the run as a programming error.
void WRITE_R2C(const int& unitNum, const int& flnNum, const int& no_frames, const int& no_classes,
               const int& frame_no, const int& class_no, const int& frmt);

}  // namespace kestravo
