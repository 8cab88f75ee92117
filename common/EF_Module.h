// The EnSim records, initialisers and parsers: one include for every topic.
#pragma once

#include "common/EF_Module/records.h"
#include "common/EF_Module/frame_lines.h"
#include "common/EF_Module/attributes.h"
#include "common/EF_Module/ensim_keywords.h"
#include "common/EF_Module/r2c_keywords.h"
#include "common/EF_Module/tb0_headers.h"
#include "common/EF_Module/tb0_columns.h"
#include "common/EF_Module/event_file.h"
