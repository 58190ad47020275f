// project on an ellipsoid of revolution (-e): the track is the geodesic
// from C through E, or from C at the azimuth A, and a point projects to the
// foot F of the geodesic that meets the track at a right angle.
//
// Lengths are in kilometres with -Q (geodesic distances), otherwise in
// degrees of arc on the auxiliary sphere (GeographicLib's a12), which are
// the sphere's degrees when the flattening is 0.
//
// The foot: of the right-angle points of the track within a little more
// than half a circuit either side of C (|p| up to 190 degrees of arc, where
// the geodesic, which does not close, may come nearer to a point than
// within the first half circuit), the one nearest to the point (smallest
// |q|), and of two as near (within 10 nm), the one with the smaller |p|.
#pragma once

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicLine.hpp>

#include "wgs84.h"

struct ellipsoid_frame {
    double equatorial_radius = wgs84_equatorial_radius;
    double flattening = 1 / wgs84_inverse_flattening;
    bool in_km = false;          // -Q: p, q and track lengths in km
    double center[2] = {0, 0};   // C: longitude, latitude
    double center_azimuth = 0;   // of the track at C
    GeographicLib::Geodesic geodesic{wgs84_equatorial_radius, 1 / wgs84_inverse_flattening};
    GeographicLib::GeodesicLine track;   // from C
    // The track as a great circle on the auxiliary sphere (reduced
    // latitudes), where each search for a foot starts.
    double start_pole[3] = {0, 0, 1};
    double start_origin[3] = {1, 0, 0};
};

// The foot of a point and how it was found.
struct ellipsoid_foot {
    double p = 0, q = 0;   // in the frame's units
    double distance = 0;   // from the foot to the point, m
    int iterations = 0;    // inverse problems solved
};

// Sets up the frame from C and E (end given) or C and the azimuth.
// inverse_flattening 0 stands for a sphere of radius a.
void ellipsoid_setup(ellipsoid_frame &frame, double a, double inverse_flattening, const double center[2],
                     const double end[2], bool end_given, double azimuth, bool in_km);
// The track of a frame whose ellipsoid (equatorial_radius, flattening,
// geodesic) and in_km are set already: from C through E, or from C at the
// azimuth. Several tracks on one ellipsoid share its set-up this way.
void ellipsoid_track_setup(ellipsoid_frame &frame, const double center[2], const double end[2], bool end_given,
                           double azimuth);
// The foot of (lon, lat); p, q in the frame's units.
ellipsoid_foot ellipsoid_find_foot(const ellipsoid_frame &frame, double lon, double lat);
void ellipsoid_project_point(const ellipsoid_frame &frame, double lon, double lat, double *p, double *q);
// The track point at p (frame's units): r longitude within -180..180, s latitude.
void ellipsoid_track_position(const ellipsoid_frame &frame, double p, double *r, double *s);
