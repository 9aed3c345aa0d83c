// The survey record of one network in range, as OrvLib hands it out (its
// layout: orvlib/survey_entry.h).
#pragma once

#include "orvlib/scenario.h"
#include "orvlib/survey_entry.h"

namespace orv::vadapter {

using SurveyRecord = survey::Record;

survey::Record encodeSurveyRecord(const Network& network, int signal);

} // namespace orv::vadapter
