// Start-up: the file-name table, the greeting, the command line, the run
// log's start line, the debug log, and the configuration file opened on
// unit 99. A configuration file that cannot be opened ends the run.
#pragma once

namespace kestravo {

void startUp();

}  // namespace kestravo
