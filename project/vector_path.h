// Which kernels compute the sphere's points: a value a frame is set up on,
// not process state (geometry_vector.h).
#pragma once

enum vector_path {
    VECTOR_PATH_REFERENCE,   // glibc, one point at a time: machines without FMA
    VECTOR_PATH_SCALAR,      // SLEEF's deterministic functions, one lane
    VECTOR_PATH_AVX2,        // 4 lanes, AVX2 and FMA
    VECTOR_PATH_AVX512,      // 8 lanes, AVX-512F
};
