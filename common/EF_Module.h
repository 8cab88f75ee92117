// The EnSim records, initialisers and parsers: one include for every topic.
#pragma once

#include "common/EF_Module/records.h"
