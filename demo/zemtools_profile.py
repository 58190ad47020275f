"""A profile across a synthetic grid with zemtools: the grid nodes within
50 km of the great circle from 10/20 to 30/40, between C and E, as a mask
(project's -Lw -W-50/50), sorted along the track with a stable argsort
(-S), and their mean depth in steps of 500 km."""
import numpy as np

import zemtools

lon, lat = np.meshgrid(np.linspace(5, 35, 301), np.linspace(15, 45, 301))
depth = -4000 + 1500 * np.sin(np.radians(lon) * 6) * np.cos(np.radians(lat) * 4)   # made-up sea floor, m
frame = dict(center=(10, 20), end=(30, 40), km=True)

p, q, r, s = zemtools.project(lon, lat, **frame)
span = zemtools.project(30, 40, **frame).p                       # p of E: the end of -Lw
window = (p >= 0) & (p <= span) & (q >= -50) & (q <= 50)          # -Lw -W-50/50
order = np.argsort(p[window], kind="stable")                      # -S
along, floor = p[window][order], depth[window][order]

print(f"{window.sum()} of {lon.size} grid nodes within 50 km of the {span:.0f} km track; mean depth along it:")
for start in np.arange(0, span, 500):
    step = (along >= start) & (along < start + 500)
    print(f"  {start:5.0f} to {min(start + 500, span):5.0f} km: {step.sum():4d} nodes, {floor[step].mean():7.1f} m")
