"""Writes a material with one factorised BTF representation (full matrix or
per view) and, beside it in <file>.dir/, the oracle data as raw little-endian
files:

  U_<ch>_<chunk>.bin, S_<ch>_<chunk>.bin   float32 factor matrices
  P_<ch>_<chunk>.bin                       float64 U @ S.T (all factors)
  T.bin                                    float64 3x3 colour transform (Y, U, V)
                                           to linear "sRGB,E", row-major

Usage: factorized_btf_fixture.py <file> <dfmf|dpvf> [key=value ...]
  views, lights, w, h   counts and stored image size (5, 10, 8, 8)
  ky                    Y factors (8); U and V have 4
  variant               text of "Variant" (none)
  dt=1                  a random "DecorrelatingTransform"
  spec=<name>           the first chunk's colour spec: an XYZ tristimulus spec
                        node of that name
  origin=<text>         "TextureOrigin" of the chunks (TOP_LEFT)
  synth=<tiles>         DFMF: a square synthesis table of that size whose
                        entries are all <entry> (3), tile counts ntx, nty (2, 2)
                        and tile sizes tw, th (w/ntx, h/nty)
  synthshape=a,b        the table's shape instead
  synthhuge=1           a 5000 x 5000 table that is declared but not written
  nochunks=1            no chunk look-up operator
  chunkname=<name>      the chunk look-up operator's name ("Chunks"); with
                        a name other than "Chunks" and "legacy.Chunks" a
                        "Chunks" operator naming nothing is written beside it
  nophi=1               direction tables without "Phi"
  uniform=1             every angular row and every texel the same (and
                        every view's the same), with little chrominance
  shared=1              DPVF: every view's chunk of a channel names the
                        factor data (and oracle files) of view 0, so that
                        many views cost one data node per channel
"""
import sys

import h5py
import numpy as np

path, kind = sys.argv[1], sys.argv[2]
opt = dict(a.split('=', 1) for a in sys.argv[3:])
get = lambda k, d: int(opt.get(k, d))
views, lights, w, h = get('views', 5), get('lights', 10), get('w', 8), get('h', 8)
ky = get('ky', 8)
out = path + '.dir/'
rng = np.random.default_rng(29)

f = h5py.File(path, 'w')
f.attrs['wvf.version.major'] = np.int32(1)
f.attrs['wvf.version.minor'] = np.int32(5)


def group(p, key):
    g = f.require_group(p)
    g.attrs['wvf.type'] = key
    return g


def text(g, name, value):
    g[name] = value


group('com.orvex.Materials', 'com.orvex.Collection<com.orvex.Material>')
group('com.orvex.Materials/M', 'com.orvex.Material')
res = group('com.orvex.Materials/M/com.orvex.Resources',
            'com.orvex.Collection<com.orvex.Resource,com.orvex.Resource>')
group(res.name + '/BTF', 'com.orvex.Collection<com.orvex.Resource,com.orvex.Resource>')
reps = 'com.orvex.Materials/M/com.orvex.Representations'
group(reps, 'com.orvex.Enumeration<com.orvex.Representation>')
rep = group(reps + '/0', 'com.orvex.Dfmf' if kind == 'dfmf' else 'com.orvex.Dpvf')


def directions(n, idName):
    # Spread over the hemisphere: the pole first, then a golden-angle spiral.
    i = np.arange(n)
    theta = 1.2 * np.sqrt(i / max(n - 1, 1))
    phi = np.mod(i * 2.399963, 2 * np.pi)
    fields = [(idName, '<i4'), ('Theta', '<f4')] + ([] if opt.get('nophi') else [('Phi', '<f4')])
    a = np.zeros(n, dtype=fields)
    a[idName] = i + 1
    a['Theta'] = theta
    if not opt.get('nophi'):
        a['Phi'] = phi
    return a


rep['Views'] = directions(views, 'CameraID')
rep['Lights'] = directions(lights, 'LampID')
if 'variant' in opt:
    text(rep, 'Variant', opt['variant'])

primaries = np.array([[0.64, 0.33], [0.30, 0.60], [0.15, 0.06]])
P = np.array([[x / y, 1.0, (1 - x - y) / y] for x, y in primaries]).T
S = np.linalg.solve(P, np.ones(3))
rgbToXyz = (P * S).T  # row-vector convention: XYZ = rgb @ rgbToXyz
yuvToRgb = np.array([[1, 1, 1], [0, -0.21482, 2.12798], [1.28033, -0.38059, 0]])
if opt.get('dt'):
    D = rng.uniform(-1, 1, (3, 3)) + np.eye(3)
    rep['DecorrelatingTransform'] = D.astype(np.float32).reshape(9)
    T = D.astype(np.float32).astype(np.float64) @ np.linalg.inv(rgbToXyz)
else:
    T = yuvToRgb
spec = opt.get('spec')
if spec:
    group('com.orvex.ColorSpecs', 'com.orvex.Collection<com.orvex.ColorSpec>')
    g = group('com.orvex.ColorSpecs/' + spec, 'com.orvex.ColorSpec')
    t = group(g.name + '/com.orvex.TristimulusSpec', 'com.orvex.Regular')
    text(t, 'Observer', 'CIE1931_2Degree')
    if spec[:3].lower() == 'yuv':
        T = np.linalg.inv(rgbToXyz)
T.astype('<f8').tofile(out + 'T.bin')

ops = group(rep.name + '/com.orvex.Resources', 'com.orvex.Collection<com.orvex.ResourceOperator>')
chunkCount = 1 if kind == 'dfmf' else views
uRows = views * lights if kind == 'dfmf' else lights
locations, pairs = [], []
for ch in range(3):
    for c in range(chunkCount):
        k = ky if ch == 0 else 4
        U = rng.standard_normal((uRows, k)).astype(np.float32)
        Sx = rng.standard_normal((w * h, k)).astype(np.float32)
        if opt.get('uniform'):
            # Grey but for a little chrominance: every colour channel
            # positive; every view's chunk holds the first view's factors.
            if c == 0:
                firstU, firstSx = U[0].copy(), np.abs(Sx[0]) * 0.5
            U[:] = firstU * (1.0 if ch == 0 else 0.05)
            Sx[:] = firstSx
        name = 'pca_%d_%d' % (ch, c)
        if opt.get('shared') and c > 0:
            locations.append('BTF/pca_%d_0' % ch)
            pairs.append((ch, c))
            continue
        d = group(res.name + '/BTF/' + name, 'com.orvex.PcaCompressedData')
        d['WidthPixel'] = np.int32(w)
        d['HeightPixel'] = np.int32(h)
        text(d, 'TextureOrigin', opt.get('origin', 'TOP_LEFT'))
        if spec:
            text(d, 'RColorSpec', spec)
        d['MatrixU'] = U
        d['MatrixSxV'] = Sx
        locations.append('BTF/' + name)
        pairs.append((ch, c))
        U.tofile(out + 'U_%d_%d.bin' % (ch, c))
        Sx.tofile(out + 'S_%d_%d.bin' % (ch, c))
        Sx.astype(np.float16).tofile(out + 'H_%d_%d.bin' % (ch, c))
        (U.astype(np.float64) @ Sx.astype(np.float64).T).tofile(out + 'P_%d_%d.bin' % (ch, c))
if opt.get('chunkname', 'Chunks') not in ('Chunks', 'legacy.Chunks'):
    # The named operator holds the chunks; a "Chunks" beside it names nothing.
    stale = group(ops.name + '/Chunks', 'com.orvex.ChunkLookupOperator')
    stale['ResourceLocations'] = np.array(['BTF/none'], dtype=h5py.string_dtype('utf-8'))
    stale['ChannelChunkPairs'] = np.array([(0, 0)], dtype=[('Channel', '<i4'), ('Chunk', '<i4')])
if not opt.get('nochunks'):
    chunks = group(ops.name + '/' + opt.get('chunkname', 'Chunks'), 'com.orvex.ChunkLookupOperator')
    chunks['ResourceLocations'] = np.array(locations, dtype=h5py.string_dtype('utf-8'))
    chunks['ChannelChunkPairs'] = np.array(pairs, dtype=[('Channel', '<i4'), ('Chunk', '<i4')])

if 'synth' in opt or 'synthshape' in opt:
    ntx, nty = get('ntx', 2), get('nty', 2)
    rep['NumTilesX'] = np.int32(ntx)
    rep['NumTilesY'] = np.int32(nty)
    rep['TileWidthPixel'] = np.int32(get('tw', w // max(ntx, 1)))
    rep['TileHeightPixel'] = np.int32(get('th', h // max(nty, 1)))
    shape = [int(s) for s in opt['synthshape'].split(',')] if 'synthshape' in opt else [get('synth', 2)] * 2
    lut = group(ops.name + '/SynthLUT', 'com.orvex.ResourceLookupOperator')
    lut['ResourceLocations'] = np.array(['Synth'], dtype=h5py.string_dtype('utf-8'))
    sd = group(res.name + '/Synth', 'com.orvex.Data')
    if opt.get('synthhuge'):
        # Claimed, never written: the file stays small.
        sd.create_dataset('Data', shape=(5000, 5000), dtype=np.int32, chunks=(100, 100))
    else:
        sd['Data'] = np.full(shape, get('entry', 3), dtype=np.int32)
f.close()
