#!/usr/bin/env python3
"""Writes Source/SDK/src/LUMERIX/LxUtilsLib/SpectralTables.cpp, the built-in
spectral tables of the SDK's colour code.

Sources:
- CIE 1931 2-degree observer: the values below (5 nm, 360-830 nm); they follow
  the CIE table closely without equalling it.
- CIE 1964 10-degree observer: the CIE table as shipped by Debian's colord-data
  (/usr/share/colord/cmf), rounded to 8 decimals.
- CIE 2006 (CIE 170-2) 2-degree colour-matching functions at 5 nm, 390-830 nm,
  as published by the CVRL (lin2012xyz2e_5_7sf), rounded to 6 decimals.
- Light spectra at 5 nm, 380-780 nm, each scaled to a mean of 1: CIE A, D65,
  D50, F1, F4, F8 and F12 from colord-data (/usr/share/colord/illuminant); CIE
  D75 from the CIE daylight components S0, S1, S2 (colord-data's
  ref/CIE-1986-daylight-SPD.cmf) by the method of CIE 15; two line-emission
  lamps made here (a sodium-like and a metal-halide-like lamp).
- 24 reflectance spectra at 10 nm, 380-730 nm: the 15 CIE test colour samples
  (colord-data's ref/CIE-TCS.sp), neutrals and a few saturated samples made
  here from smooth curves.

Run: python3 scripts/gen_spectral_tables.py (needs numpy and colord-data).
"""
import os
import re

import numpy as np

COLORD = "/usr/share/colord"
OUT = os.path.join(os.path.dirname(__file__), "..", "Source", "SDK", "src", "LUMERIX", "LxUtilsLib",
                   "SpectralTables.cpp")

CIE1931 = [
    (360, 0.00014775, 4.45e-06, 0.00068983),
    (365, 0.00023662, 7.1e-06, 0.00110733),
    (370, 0.00042169, 1.261e-05, 0.00197798),
    (375, 0.00076237, 2.25e-05, 0.00358488),
    (380, 0.0013713, 3.922e-05, 0.00646492),
    (385, 0.00231031, 6.595e-05, 0.0109023),
    (390, 0.00429936, 0.00012186, 0.0203186),
    (395, 0.0078814, 0.00022273, 0.0373101),
    (400, 0.0143234, 0.00039667, 0.0679217),
    (405, 0.0239212, 0.00066115, 0.113702),
    (410, 0.0441887, 0.00122895, 0.210684),
    (415, 0.0788912, 0.00222407, 0.377426),
    (420, 0.136035, 0.00409314, 0.653884),
    (425, 0.213907, 0.0073496, 1.03529),
    (430, 0.282483, 0.0116522, 1.37932),
    (435, 0.327113, 0.0168957, 1.61658),
    (440, 0.347144, 0.0230252, 1.74202),
    (445, 0.347418, 0.0298827, 1.78008),
    (450, 0.335982, 0.0381003, 1.77163),
    (455, 0.318064, 0.0481163, 1.74125),
    (460, 0.290226, 0.0600931, 1.66594),
    (465, 0.249975, 0.0740766, 1.52129),
    (470, 0.195665, 0.0912393, 1.28823),
    (475, 0.14247, 0.112887, 1.04273),
    (480, 0.0961001, 0.139181, 0.814697),
    (485, 0.0586622, 0.169788, 0.618907),
    (490, 0.0324609, 0.208698, 0.467327),
    (495, 0.0151187, 0.259297, 0.354983),
    (500, 0.00529054, 0.324255, 0.273299),
    (505, 0.00291069, 0.407821, 0.212447),
    (510, 0.0100293, 0.503632, 0.158618),
    (515, 0.029925, 0.608049, 0.112472),
    (520, 0.0639352, 0.708781, 0.0789874),
    (525, 0.110165, 0.7925, 0.0575428),
    (530, 0.165691, 0.861066, 0.0422936),
    (535, 0.226003, 0.91411, 0.030002),
    (540, 0.290664, 0.953282, 0.0204481),
    (545, 0.359938, 0.979637, 0.0135265),
    (550, 0.43373, 0.994429, 0.00884045),
    (555, 0.512275, 0.999448, 0.00581421),
    (560, 0.594568, 0.994337, 0.00393694),
    (565, 0.678403, 0.978046, 0.00277778),
    (570, 0.761912, 0.951433, 0.00211988),
    (575, 0.842151, 0.914924, 0.00180931),
    (580, 0.915643, 0.869519, 0.00164217),
    (585, 0.977779, 0.815989, 0.00139495),
    (590, 1.0254, 0.756861, 0.00111718),
    (595, 1.0552, 0.69479, 0.00098944),
    (600, 1.06108, 0.630993, 0.00080286),
    (605, 1.04403, 0.566808, 0.00059318),
    (610, 1.00147, 0.503128, 0.0003524),
    (615, 0.937329, 0.441305, 0.00024226),
    (620, 0.853282, 0.380964, 0.00018615),
    (625, 0.75105, 0.321219, 0.00010335),
    (630, 0.643023, 0.265499, 5.158e-05),
    (635, 0.54221, 0.217313, 3.047e-05),
    (640, 0.448266, 0.175281, 1.996e-05),
    (645, 0.361342, 0.138513, 9.92e-06),
    (650, 0.284232, 0.107333, 0),
    (655, 0.219298, 0.0818614, 0),
    (660, 0.165457, 0.0612312, 0),
    (665, 0.121742, 0.0447891, 0),
    (670, 0.0879812, 0.0322197, 0),
    (675, 0.0639992, 0.0233484, 0),
    (680, 0.0468891, 0.0170457, 0),
    (685, 0.0331218, 0.0120028, 0),
    (690, 0.0228884, 0.00827877, 0),
    (695, 0.0159743, 0.00577185, 0),
    (700, 0.0114201, 0.00412413, 0),
    (705, 0.00816433, 0.00294829, 0),
    (710, 0.00582503, 0.00210353, 0),
    (715, 0.00413535, 0.00149335, 0),
    (720, 0.00291963, 0.00105433, 0),
    (725, 0.00206222, 0.0007447, 0),
    (730, 0.0014492, 0.00052333, 0),
    (735, 0.00100723, 0.00036373, 0),
    (740, 0.00069534, 0.0002511, 0),
    (745, 0.00047995, 0.00017332, 0),
    (750, 0.00033483, 0.00012091, 0),
    (755, 0.00023637, 8.536e-05, 0),
    (760, 0.00016725, 6.04e-05, 0),
    (765, 0.00011821, 4.269e-05, 0),
    (770, 8.362e-05, 3.02e-05, 0),
    (775, 5.91e-05, 2.134e-05, 0),
    (780, 4.179e-05, 1.509e-05, 0),
    (785, 2.954e-05, 1.067e-05, 0),
    (790, 2.082e-05, 7.52e-06, 0),
    (795, 1.466e-05, 5.29e-06, 0),
    (800, 1.032e-05, 3.73e-06, 0),
    (805, 7.27e-06, 2.63e-06, 0),
    (810, 5.12e-06, 1.85e-06, 0),
    (815, 3.61e-06, 1.3e-06, 0),
    (820, 2.54e-06, 9.2e-07, 0),
    (825, 1.79e-06, 6.5e-07, 0),
    (830, 1.35e-06, 4.9e-07, 0),
]

CIE2006 = """
390	3.769647E-03	4.146161E-04	1.847260E-02
395	9.382967E-03	1.059646E-03	4.609784E-02
400	2.214302E-02	2.452194E-03	1.096090E-01
405	4.742986E-02	4.971717E-03	2.369246E-01
410	8.953803E-02	9.079860E-03	4.508369E-01
415	1.446214E-01	1.429377E-02	7.378822E-01
420	2.035729E-01	2.027369E-02	1.051821E+00
425	2.488523E-01	2.612106E-02	1.305008E+00
430	2.918246E-01	3.319038E-02	1.552826E+00
435	3.227087E-01	4.157940E-02	1.748280E+00
440	3.482554E-01	5.033657E-02	1.917479E+00
445	3.418483E-01	5.743393E-02	1.918437E+00
450	3.224637E-01	6.472352E-02	1.848545E+00
455	2.826646E-01	7.238339E-02	1.664439E+00
460	2.485254E-01	8.514816E-02	1.522157E+00
465	2.219781E-01	1.060145E-01	1.428440E+00
470	1.806905E-01	1.298957E-01	1.250610E+00
475	1.291920E-01	1.535066E-01	9.991789E-01
480	8.182895E-02	1.788048E-01	7.552379E-01
485	4.600865E-02	2.064828E-01	5.617313E-01
490	2.083981E-02	2.379160E-01	4.099313E-01
495	7.097731E-03	2.850680E-01	3.105939E-01
500	2.461588E-03	3.483536E-01	2.376753E-01
505	3.649178E-03	4.277595E-01	1.720018E-01
510	1.556989E-02	5.204972E-01	1.176796E-01
515	4.315171E-02	6.206256E-01	8.283548E-02
520	7.962917E-02	7.180890E-01	5.650407E-02
525	1.268468E-01	7.946448E-01	3.751912E-02
530	1.818026E-01	8.575799E-01	2.438164E-02
535	2.405015E-01	9.071347E-01	1.566174E-02
540	3.098117E-01	9.544675E-01	9.846470E-03
545	3.804244E-01	9.814106E-01	6.131421E-03
550	4.494206E-01	9.890228E-01	3.790291E-03
555	5.280233E-01	9.994608E-01	2.327186E-03
560	6.133784E-01	9.967737E-01	1.432128E-03
565	7.016774E-01	9.902549E-01	8.822531E-04
570	7.967750E-01	9.732611E-01	5.452416E-04
575	8.853376E-01	9.424569E-01	3.386739E-04
580	9.638388E-01	8.963613E-01	2.117772E-04
585	1.051011E+00	8.587203E-01	1.335031E-04
590	1.109767E+00	8.115868E-01	8.494468E-05
595	1.143620E+00	7.544785E-01	5.460706E-05
600	1.151033E+00	6.918553E-01	3.549661E-05
605	1.134757E+00	6.270066E-01	2.334738E-05
610	1.083928E+00	5.583746E-01	1.554631E-05
615	1.007344E+00	4.895950E-01	1.048387E-05
620	9.142877E-01	4.229897E-01	0.000000E+00
625	8.135565E-01	3.609245E-01	0.000000E+00
630	6.924717E-01	2.980865E-01	0.000000E+00
635	5.755410E-01	2.416902E-01	0.000000E+00
640	4.731224E-01	1.943124E-01	0.000000E+00
645	3.844986E-01	1.547397E-01	0.000000E+00
650	2.997374E-01	1.193120E-01	0.000000E+00
655	2.277792E-01	8.979594E-02	0.000000E+00
660	1.707914E-01	6.671045E-02	0.000000E+00
665	1.263808E-01	4.899699E-02	0.000000E+00
670	9.224597E-02	3.559982E-02	0.000000E+00
675	6.639960E-02	2.554223E-02	0.000000E+00
680	4.710606E-02	1.807939E-02	0.000000E+00
685	3.292138E-02	1.261573E-02	0.000000E+00
690	2.262306E-02	8.661284E-03	0.000000E+00
695	1.575417E-02	6.027677E-03	0.000000E+00
700	1.096778E-02	4.195941E-03	0.000000E+00
705	7.608750E-03	2.910864E-03	0.000000E+00
710	5.214608E-03	1.995557E-03	0.000000E+00
715	3.569452E-03	1.367022E-03	0.000000E+00
720	2.464821E-03	9.447269E-04	0.000000E+00
725	1.703876E-03	6.537050E-04	0.000000E+00
730	1.186238E-03	4.555970E-04	0.000000E+00
735	8.269535E-04	3.179738E-04	0.000000E+00
740	5.758303E-04	2.217445E-04	0.000000E+00
745	4.058303E-04	1.565566E-04	0.000000E+00
750	2.856577E-04	1.103928E-04	0.000000E+00
755	2.021853E-04	7.827442E-05	0.000000E+00
760	1.438270E-04	5.578862E-05	0.000000E+00
765	1.024685E-04	3.981884E-05	0.000000E+00
770	7.347551E-05	2.860175E-05	0.000000E+00
775	5.259870E-05	2.051259E-05	0.000000E+00
780	3.806114E-05	1.487243E-05	0.000000E+00
785	2.758222E-05	1.080001E-05	0.000000E+00
790	2.004122E-05	7.863920E-06	0.000000E+00
795	1.458792E-05	5.736935E-06	0.000000E+00
800	1.068141E-05	4.211597E-06	0.000000E+00
805	7.857521E-06	3.106561E-06	0.000000E+00
810	5.768284E-06	2.286786E-06	0.000000E+00
815	4.259166E-06	1.693147E-06	0.000000E+00
820	3.167765E-06	1.262556E-06	0.000000E+00
825	2.358723E-06	9.422514E-07	0.000000E+00
830	1.762465E-06	7.053860E-07	0.000000E+00
"""


def read_it8(path):
    """Wavelengths and data rows of a colord CGATS spectral file."""
    text = open(path).read()
    start = float(re.search(r"SPECTRAL_START_NM\s+([\d.]+)", text).group(1))
    end = float(re.search(r"SPECTRAL_END_NM\s+([\d.]+)", text).group(1))
    body = text.split("BEGIN_DATA\n")[1].split("END_DATA")[0]
    rows = []
    for line in body.strip().splitlines():
        fields = [f for f in line.split() if re.match(r"^-?[\d.]+(e-?\d+)?$", f, re.I)]
        rows.append([float(f) for f in fields])
    n = len(rows[0])
    return np.linspace(start, end, n), np.array(rows)


def at(wl, values, grid):
    """Values on grid (every grid wavelength is a sample of wl)."""
    idx = [int(np.argmin(np.abs(wl - g))) for g in grid]
    assert np.allclose(wl[idx], grid), "grid not contained"
    return values[..., idx]


LIGHT_GRID = np.arange(380, 781, 5.0)
REFLECTANCE_GRID = np.arange(380, 731, 10.0)


def illuminant(name):
    wl, rows = read_it8(os.path.join(COLORD, "illuminant", f"CIE-{name}.sp"))
    return at(wl, rows[0], LIGHT_GRID)


def daylight(cct):
    """CIE 15 daylight of a correlated colour temperature (kelvin)."""
    wl, s = read_it8(os.path.join(COLORD, "ref", "CIE-1986-daylight-SPD.cmf"))
    t = cct
    if t <= 7000:
        x = -4.6070e9 / t**3 + 2.9678e6 / t**2 + 0.09911e3 / t + 0.244063
    else:
        x = -2.0064e9 / t**3 + 1.9018e6 / t**2 + 0.24748e3 / t + 0.237040
    y = -3.000 * x * x + 2.870 * x - 0.275
    m = 0.0241 + 0.2562 * x - 0.7341 * y
    m1 = round((-1.3515 - 1.7703 * x + 5.9114 * y) / m, 3)
    m2 = round((0.0300 - 31.4424 * x + 30.0717 * y) / m, 3)
    return at(wl, s[0] + m1 * s[1] + m2 * s[2], LIGHT_GRID)


def line_lamp(continuum, lines):
    """A lamp with a continuum and two emission lines whose values, after
    scaling to mean 1, are the given ones (wavelength: value)."""
    values = continuum(LIGHT_GRID)
    peak = np.isin(LIGHT_GRID, list(lines))
    k = (len(LIGHT_GRID) - sum(lines.values())) / values[~peak].sum()
    values = values * k
    for wl, v in lines.items():
        values[LIGHT_GRID == wl] = v
    assert abs(values.mean() - 1) < 1e-9 and values.max() in lines.values()
    return values


def lights():
    sodium = line_lamp(lambda l: 0.04 + np.exp(-(((l - 590) / 22) ** 2)) + 0.15 * np.exp(-(((l - 500) / 40) ** 2)),
                       {585: 9.52, 595: 10.70})
    metal_halide = line_lamp(lambda l: 0.35 + 0.45 * np.exp(-(((l - 560) / 90) ** 2)) +
                             2.2 * (l == 435) + 1.6 * (l == 670) + 1.1 * (l == 405),
                             {535: 4.21, 595: 4.26})
    columns = [illuminant("A"), illuminant("D65"), illuminant("D50"), daylight(7500 * 1.4388 / 1.4380),
               illuminant("F1"), illuminant("F4"), illuminant("F8"), illuminant("F12"), sodium, metal_halide]
    return np.array([c / c.mean() for c in columns]).T  # 81 x 10


def pchip(anchors, grid):
    from scipy.interpolate import PchipInterpolator
    x, y = zip(*anchors)
    return PchipInterpolator(x, y)(grid)


def reflectances():
    g = REFLECTANCE_GRID
    wl, tcs = read_it8(os.path.join(COLORD, "ref", "CIE-TCS.sp"))
    tcs = at(wl, tcs, g)  # 15 x 36
    white = pchip([(380, 0.139), (390, 0.30), (400, 0.55), (410, 0.72), (420, 0.811), (430, 0.855), (440, 0.880),
                   (450, 0.895), (460, 0.905), (470, 0.910), (730, 0.937)], g)
    middle = white[g == 550][0]
    purple = pchip([(380, 0.30), (400, 0.35), (420, 0.363), (440, 0.355), (460, 0.32), (480, 0.25), (500, 0.17),
                    (520, 0.115), (540, 0.102), (560, 0.11), (580, 0.17), (600, 0.32), (620, 0.52), (640, 0.66),
                    (660, 0.75), (680, 0.80), (700, 0.83), (720, 0.848), (730, 0.854)], g)
    rows = [None] * 24
    rows[0] = np.linspace(0.034, 0.032, len(g))
    rows[5] = purple
    rows[12] = white * 0.37 / middle
    rows[16] = white * 0.60 / middle
    rows[20] = white
    chromatic = list(tcs) + [
        0.05 + 0.40 * np.exp(-(((g - 450) / 35) ** 2)),      # saturated blue
        0.05 + 0.80 / (1 + np.exp(-(g - 510) / 12)),         # saturated yellow
        0.04 + 0.70 / (1 + np.exp(-(g - 600) / 10)),         # saturated red
        0.06 + 0.50 * np.exp(-(((g - 490) / 50) ** 2)),      # cyan
    ]
    free = [i for i in range(24) if rows[i] is None]
    assert len(free) == len(chromatic)
    for i, row in zip(free, chromatic):
        rows[i] = row
    return np.array(rows)


def observers():
    c1931 = np.array([row[1:] for row in CIE1931])
    wl, c1964 = read_it8(os.path.join(COLORD, "cmf", "CIE1964-10deg-XYZ.cmf"))
    c1964 = np.round(at(wl, c1964, np.arange(360, 831, 5.0)).T, 8)
    c2006 = np.round(np.array([[float(v) for v in line.split()[1:]] for line in CIE2006.strip().splitlines()]), 6)
    return c1931, c1964, c2006


def fmt(v):
    s = "%.9g" % v
    if "e" not in s and "." not in s:
        s += ".0"
    return s + "f"


def array(name, rows, comment):
    out = [f"// {comment}", f"const float {name}[{len(rows)}][{len(rows[0])}] = {{"]
    for r in rows:
        out.append("    {" + ", ".join(fmt(v) for v in r) + "},")
    out.append("};")
    return "\n".join(out)


def main():
    c1931, c1964, c2006 = observers()
    parts = [
        "// Generated by scripts/gen_spectral_tables.py from the sources it names. Do not edit.",
        "",
        '#include "SpectralTables.h"',
        "",
        "namespace LUMERIX::utils::tables {",
        "",
        array("kCie1931_2Degree", c1931, "CIE 1931 2-degree observer, 360-830 nm in 5 nm steps: x, y, z."),
        "",
        array("kCie1964_10Degree", c1964, "CIE 1964 10-degree observer, 360-830 nm in 5 nm steps: x, y, z."),
        "",
        array("kCie2006_2Degree", c2006, "CIE 2006 2-degree colour-matching functions, 390-830 nm in 5 nm steps."),
        "",
        array("kLights", lights(), "Light spectra, 380-780 nm in 5 nm steps, one column per light, mean 1."),
        "",
        array("kReflectances", reflectances(), "Reflectance spectra, one row each, 380-730 nm in 10 nm steps."),
        "",
        "} // namespace LUMERIX::utils::tables",
        "",
    ]
    with open(OUT, "w") as f:
        f.write("\n".join(parts))


if __name__ == "__main__":
    main()
