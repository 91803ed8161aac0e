#!/usr/bin/env python3
"""Previews and BRDF tables of a constant-map SVBRDF, from the file's maps (read
with h5py) and the published Ward and GGX formulas of brdf_reference.py.

Usage:
  svbrdf_oracle.py <file> <material> <ward|ggx> preview <width> <height> <textureOrigin>
      one line per pixel, rows first: r g b
  svbrdf_oracle.py <file> <material> <ward|ggx> table <rowStep> <columnStep>
      one line per tabulated entry of every rowStep-th row and columnStep-th
      column: row column value

Geometry of the preview: the patch spans [-1, 1]^2 at z = 0, a point light
sits at (0, 0, 1) and the viewer looks straight down. Pixel (j, i) lies at
x = 2 (j + 0.5) / W - 1 and y = 2 (i + 0.5) / H - 1, or its negation when the
first row is the top (texture origin 0).

The table: 16 x 16 view directions at the centres of equal theta (0..pi/2)
and phi (0..2 pi) steps, 128 x 16 half vectors with uniformly spaced cosines
and phi measured from the view's phi; the light is the view mirrored about
the half vector (flipped to the view's side). An entry is
cos(theta_L) times the mean of the three channels of the reflectance (which
itself carries cos(theta_L)); entries for light below the horizon, and
smaller than 2^-23, are 2^-23. Angles are formed in single precision.
"""
import os
import sys

import h5py
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "LxBrdfLib"))
import brdf_reference as ref  # noqa: E402

path, material, variant, mode = sys.argv[1:5]
with h5py.File(path, "r") as f:
    res = f["com.orvex.Materials/" + material + "/com.orvex.Resources"]
    kd = res["DiffuseModel/Color/Data"][0, 0, :].astype(np.float64)
    n = res["DiffuseModel/Normal/Data"][0, 0, :].astype(np.float64)
    ks = res["SpecularModel/Color/Data"][0, 0, :].astype(np.float64)
    lobe = res["SpecularModel/Lobes/Data"][0, 0, :].astype(np.float64)
    fresnel = float(res["SpecularModel/Fresnel/Data"][0, 0, 0]) if variant == "ggx" else float("nan")
n = n / np.linalg.norm(n)
key = "GGX_1_S" if variant == "ggx" else "Balanced10_0_N"


def reflectance(l, v):
    l = np.asarray(l, dtype=np.float64)
    v = np.asarray(v, dtype=np.float64)
    cl = n @ l
    if cl <= 0.0 or n @ v <= 0.0:
        return np.zeros(3)
    return kd * cl / np.pi + ks * ref.evaluate(key, 0.0, fresnel, n, l, v, lobe)


if mode == "preview":
    w, h, origin = int(sys.argv[5]), int(sys.argv[6]), int(sys.argv[7])
    view = np.array([0.0, 0.0, 1.0])
    for i in range(h):
        v = (i + 0.5) / h
        y = 2.0 * v - 1.0 if origin == 1 else 1.0 - 2.0 * v
        for j in range(w):
            x = 2.0 * (j + 0.5) / w - 1.0
            light = np.array([-x, -y, 1.0]) / np.sqrt(x * x + y * y + 1.0)
            rgb = reflectance(light.astype(np.float32), view)
            print("%.9g %.9g %.9g" % tuple(rgb))
else:
    row_step, col_step = int(sys.argv[5]), int(sys.argv[6])
    f32 = np.float32
    a, b, c, d = 16, 16, 128, 16
    pi = f32(np.pi)
    floor = 2.0 ** -23
    rows = set(range(0, c * d, row_step))
    for p in range(a):
        tv = (f32(p) + f32(0.5)) / f32(a) * (pi / f32(2))
        for q in range(b):
            col = p * b + q
            if col % col_step:
                continue
            pv = (f32(q) + f32(0.5)) / f32(b) * (f32(2) * pi)
            view = np.array([np.sin(tv) * np.cos(pv), np.sin(tv) * np.sin(pv), np.cos(tv)], dtype=np.float32)
            for s in range(d):
                ph = (f32(s) + f32(0.5)) / f32(d) * (f32(2) * pi) + pv
                if ph > f32(2) * pi:
                    ph = ph - f32(2) * pi
                for t in range(c):
                    r = s * c + t
                    if r not in rows:
                        continue
                    th = np.arccos((f32(t) + f32(0.5)) / f32(c))
                    hv = np.array([np.sin(th) * np.cos(ph), np.sin(th) * np.sin(ph), np.cos(th)], dtype=np.float32)
                    k = f32(hv @ view)
                    if k < 0:
                        hv, k = -hv, -k
                    light = (f32(2) * k * hv - view).astype(np.float32)
                    length = np.float32(np.sqrt(light @ light))
                    if length > 0:
                        light = (light / length).astype(np.float32)
                    value = float(light[2]) * float(np.mean(reflectance(light, view)))
                    if light[2] <= 0 or not value >= floor:
                        value = floor
                    print("%d %d %.9g" % (r, col, value))
