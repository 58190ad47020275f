// zem: the support layer shared by project and rastplot, one header per
// job; this one includes them all, for the programs.
//
// C-style interface: plain records and free functions with the zem_ prefix.
// Angles are in degrees unless a name says radians; page lengths are in
// inches; colours are integer triples 0..255, and a triple whose first
// element is below 0, (-1,-1,-1), is transparent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zem_format.h"
#include "zem_memory.h"
#include "zem_numbers.h"
#include "zem_pens.h"
#include "zem_records.h"
#include "zem_run.h"
#include "zem_streams.h"
#include "zem_vectors.h"
