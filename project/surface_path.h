// A path (-I): the track runs through the vertices of a polyline, on the
// plane (-N), the sphere or the ellipsoid (-e). A point's foot F is its
// nearest location on the path: p is the length of the path from its first
// vertex to F, q the distance from F to the point, positive to the left of
// the path's direction at F; r and s are F. Points beyond either end have
// that end for F.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "geometry.h"
#include "path_index.h"

struct path_geodesics;   // the ellipsoid's part (path_ellipsoid.cpp)

enum path_surface_kind { PATH_ON_PLANE, PATH_ON_SPHERE, PATH_ON_ELLIPSOID };

struct path_frame {
    path_surface_kind kind = PATH_ON_SPHERE;
    size_t vertices = 0;
    // Per vertex: x, y on the plane; the unit vector on the sphere, and
    // with -e on the auxiliary sphere (reduced latitude, longitude).
    std::vector<double> points;
    std::vector<double> along;   // p at each vertex: the lengths of the segments before it, summed
    path_index index;
    // Two distances to a point this close are equally near (the frame's
    // distance units: plane units, radians of the sphere, metres with -e).
    double equally_near = 0;
    std::shared_ptr<const path_geodesics> geodesics;
};

const path_frame &path_frame_of(const projection_frame &frame);
// The bytes the path keeps for the run, all of it (for the benchmark).
size_t path_frame_bytes(const path_frame &path);

// The ellipsoid's part (path_ellipsoid.cpp): its set-up from the settled
// vertices (longitude, latitude), and its point operations.
run_failure path_ellipsoid_setup(const project_settings &settings, const std::vector<double> &lon,
                                 const std::vector<double> &lat, path_frame &path);
void path_ellipsoid_project(const path_frame &path, const double *x, const double *y, size_t n, double *p, double *q);
void path_ellipsoid_track(const path_frame &path, const double *p, size_t n, double *r, double *s);
size_t path_ellipsoid_bytes(const path_frame &path);

// The sphere's search, which the ellipsoid's starts from: the foot of the
// unit vector x on the path of unit vectors.
struct sphere_foot {
    bool found = false;
    size_t segment = 0;
    int at_vertex = -1;   // -1 inside the segment, 0 at its start, 1 at its end
    double chord = 0;     // to the foot
};
sphere_foot path_sphere_nearest(const path_frame &path, const double x[3]);
// The chord from x to segment i's arc, and where its foot is.
double path_sphere_segment_chord(const path_frame &path, size_t i, const double x[3], int *at_vertex, double *ahead);
// The sphere's box tree over the unit vectors of path.points.
void path_sphere_index(path_frame &path);
