// Where the surfaces are chosen. A new surface is its own
// surface_<name>.cpp defining a projection_surface, named on the two lines
// below (before the sphere, which takes whatever no other surface chose).
#include "surface.h"

extern const projection_surface ellipsoid_surface, path_surface, plane_path_surface, plane_surface, sphere_surface;

namespace {

// A path first: it runs on the plane, the sphere or the ellipsoid itself.
const projection_surface *const surfaces[] = {&plane_path_surface, &path_surface, &ellipsoid_surface, &plane_surface,
                                              &sphere_surface};

}   // namespace

const projection_surface &surface_for(const project_settings &settings) {
    for (const projection_surface *surface : surfaces)
        if (surface->chosen(settings)) return *surface;
    return sphere_surface;
}
