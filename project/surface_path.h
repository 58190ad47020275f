// A path (-I): the track runs through the vertices of a polyline, on the
// plane (-N), the sphere or the ellipsoid (-e). A point's foot F is its
// nearest location on the path: p is the length of the path from its first
// vertex to F, q the distance from F to the point, positive to the left of
// the path's direction at F; r and s are F. Points beyond either end have
// that end for F.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "geometry.h"
#include "path_index.h"

struct path_geodesics;   // the ellipsoid's part (path_ellipsoid.cpp)

enum path_surface_kind { PATH_ON_PLANE, PATH_ON_SPHERE, PATH_ON_ELLIPSOID };

struct path_frame {
    path_surface_kind kind = PATH_ON_SPHERE;
    size_t vertices = 0;
    // Per vertex: x, y on the plane; the unit vector on the sphere; with
    // -e the point in space, m from the centre.
    std::vector<double> points;
    std::vector<double> along;             // p at each vertex: the lengths of the segments before it, summed
    std::vector<double> normals;           // on the sphere: each segment's unit normal, to the left
    std::vector<uint32_t> stretch_first;   // where p's segment is looked for (segment_at)
    path_index index;
    // Two distances to a point this close are equally near (the frame's
    // distance units: plane units, radians of the sphere, metres with -e).
    double equally_near = 0;
    std::shared_ptr<const path_geodesics> geodesics;
};

const path_frame &path_frame_of(const projection_frame &frame);
// The segment whose stretch of p holds p, the first or the last beyond the
// ends (as std::upper_bound finds it); the table it looks in, made once
// path.along is.
size_t path_segment_at(const path_frame &path, double p);
void path_stretch_table(path_frame &path);
// The bytes the path keeps for the run, all of it (for the benchmark).
size_t path_frame_bytes(const path_frame &path);

// The ellipsoid's part (path_ellipsoid.cpp): its set-up from the settled
// vertices (longitude, latitude), and its point operations.
run_failure path_ellipsoid_setup(const project_settings &settings, const std::vector<double> &lon,
                                 const std::vector<double> &lat, path_frame &path);
void path_ellipsoid_project(const path_frame &path, const double *x, const double *y, size_t n, double *p, double *q);
void path_ellipsoid_track(const path_frame &path, const double *p, size_t n, double *r, double *s);
size_t path_ellipsoid_bytes(const path_frame &path);
