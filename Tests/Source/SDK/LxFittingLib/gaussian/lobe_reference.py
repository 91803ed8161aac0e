#!/usr/bin/env python3
"""Reference values of the Gaussian-lobe sum, in double precision with numpy.

Each input line: Lx Ly Lz Vx Vy Vz N, then N lobes of (offsetX offsetY sigma
amplitude), all in the local frame (normal +z). Each output line is the lobe
sum times cos(theta_L) for a model whose geometry factor is 1 and that blends
in nothing at grazing views: the central lobe about +z plus every side lobe at
+offset and -offset.

One lobe of axis a, width s and amplitude A (L light, V view, both unit):
  h = normalise(L + V), ch = V.h (0 when <= 0), mu = a.V
  o = ch / 10, opened towards |mu + ch| / 2 by min(10 max(L.z, V.z), 1),
      then pulled towards 1 by 10 (m - 0.9)(m - o) when m = max(mu, ch) > 0.9
  theta = acos(clamp(o, -1, 1)), r = 2 mu a - V (V reflected about a)
  S(x) = 2 pi x^2 for x <= 0.02, else max(2 pi - 1/poly(x), 0) (the solid-angle
      fit), R1 = sqrt(S(s)/pi), R2 = sqrt(S(o s)/pi)
  P1, P2 = V turned by 2 theta towards a and towards L (V cos 2theta when the
      plane is undefined)
  G = (L - P2 + P1 - r)/R1 + (P2 - P1)/R2
  value = A max(L.r, 0) exp((r.G)^2 - |G|^2)
"""
import sys

import numpy as np

TWO_PI = 6.2831855


def unit(v):
    n = np.linalg.norm(v)
    return v / n if n > 0 else v


def solid_angle(x):
    if x <= 0.02:
        return TWO_PI * x * x
    d = 0.099737905 * x**4 + 0.007946787 * x**3 + 0.15842627 * x**2 + 9.700369e-6 * x + 0.15915492
    return max(TWO_PI - 1.0 / d, 0.0)


def turned(V, towards, c2, s2):
    c = np.cross(towards, V)
    if np.dot(c, c) <= 1.1754944e-38:
        return V * c2
    u = unit(np.cross(V, unit(c)))
    return V * c2 + u * s2


def lobe(a, s, A, L, V):
    h = unit(L + V)
    ch = np.dot(V, h)
    if ch <= 0:
        return 0.0
    mu = np.dot(a, V)
    o = 0.1 * ch
    d = abs((mu + ch) / 2) - o
    if d > 0:
        o += d * min(10 * max(L[2], V[2]), 1)
    m = max(mu, ch)
    if m > 0.9:
        o += 10 * (m - 0.9) * (m - o)
    theta = np.arccos(np.clip(o, -1, 1))
    r = 2 * mu * a - V
    R1 = np.sqrt(solid_angle(s) / np.pi)
    R2 = np.sqrt(solid_angle(o * s) / np.pi)
    if R2 <= 0:
        return 0.0
    c = max(np.dot(L, r), 0.0)
    if c <= 0:
        return 0.0
    c2, s2 = np.cos(2 * theta), np.sin(2 * theta)
    P1 = turned(V, a, c2, s2)
    P2 = turned(V, L, c2, s2)
    G = (L - P2 + P1 - r) / R1 + (P2 - P1) / R2
    value = c * np.exp(np.dot(r, G) ** 2 - np.dot(G, G))
    return A * value if value > 0 else 0.0


def main():
    for line in sys.stdin:
        f = [float(x) for x in line.split()]
        if not f:
            continue
        L, V, n = np.array(f[0:3]), np.array(f[3:6]), int(f[6])
        lobes = [f[7 + 4 * i: 11 + 4 * i] for i in range(n)]
        if V[2] <= 0 or L[2] <= 0:
            print("0")
            continue
        total = lobe(np.array([0.0, 0.0, 1.0]), lobes[0][2], lobes[0][3], L, V)
        for ox, oy, s, A in lobes[1:]:
            dz = np.sqrt(1 - ox * ox - oy * oy)
            total += lobe(np.array([ox, oy, dz]), s, A, L, V) + lobe(np.array([-ox, -oy, dz]), s, A, L, V)
        print(repr(total * L[2]))


if __name__ == "__main__":
    main()
