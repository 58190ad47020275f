// Shared by the stages that write records.
#pragma once

#include "settings.h"

// Values in one output record: the z code counts as z_count values.
int output_value_count(const project_settings &settings, int z_count);
// qsort order of projected_point records: increasing p, NaN last.
int compare_by_p(const void *a, const void *b);
