"""Writes car paint 2 materials with h5py, one material per case, each with
its representation at index 0, and prints what numpy reads back from them.

  cpa2_fixture.py <file.wvf> [case ...]

Without case names every case below is written. The representation is a
clear-coat filter (class "CPA2") over a sum of a flake BTF and a product of a
ThetaFI colour table with a sum of a Lambert diffuse model and a Cook-Torrance
model; each case changes one thing of that tree.

Printed lines (one per case): "<case> table <width> <height> <values...>" with
the colour table texel by texel as the format's element order gives it
(column x, row y at y * width + x, three channels each).
"""
import sys

import h5py
import numpy as np

S = h5py.string_dtype('utf-8')
OPS = 'Collection<com.orvex.ResourceOperator>'
REPS = 'Enumeration<com.orvex.Representation>'

# The colour table: 5 theta-F steps (width) by 4 theta-I steps (height).
TABLE = (np.arange(5 * 4 * 3, dtype='<f4').reshape(5, 4, 3) * 0.01 + 0.2).astype('<f4')
# Patches of 4 x 2 texels (width x height) and three channels.
PATCH_W, PATCH_H = 4, 2


def patch(k):
    """Patch k: channel c of texel (x, y) holds k + 0.125 (y * 4 + x) + c / 16."""
    y, x, c = np.meshgrid(np.arange(PATCH_H), np.arange(PATCH_W), np.arange(3), indexing='ij')
    return (k + 0.125 * (y * PATCH_W + x) + c / 16.0).astype('<f2')


class Writer:
    def __init__(self, f, name):
        self.f = f
        self.base = '/com.orvex.Materials/' + name
        self.res = self.base + '/com.orvex.Resources'
        self.group(self.base, 'Material')
        self.group(self.res, 'ResourceCollection')
        self.group(self.base + '/com.orvex.Representations', REPS)

    def group(self, path, key):
        g = self.f.require_group(path)
        g.attrs['wvf.type'] = 'com.orvex.' + key
        return g

    def data(self, name, values, key='Data', mm=None, half_bits=False):
        g = self.group(self.res + '/' + name, key)
        if half_bits:
            d = g.create_dataset('Data', data=np.asarray(values, dtype='<f2').view('<u2'))
            d.attrs['wvf.datatype'] = 'half'
        else:
            g['Data'] = values
        if mm is not None:
            g['WidthMM'] = np.float32(mm[0])
            g['HeightMM'] = np.float32(mm[1])
        return g

    def lookup(self, node, name, locations):
        self.group(node.name + '/com.orvex.Resources', OPS)
        g = self.group(node.name + '/com.orvex.Resources/' + name, 'ResourceLookupOperator')
        g['ResourceLocations'] = np.array(locations, dtype=S)
        return g

    def operand(self, parent, index, key):
        self.group(parent.name + '/com.orvex.Operands', REPS)
        return self.group(parent.name + '/com.orvex.Operands/%d' % index, key)


def write_case(f, name, o):
    w = Writer(f, name)
    rep_key = o.get('rep_key', 'ClearCoatFilter')
    coat = w.group(w.base + '/com.orvex.Representations/0', rep_key)
    coat['RepresentationClass'] = o.get('class', 'CPA2')
    coat['Version'] = np.array([1, 2, 0], dtype='<i4')
    if 'info_mm' in o:
        info = w.group(coat.name + '/com.orvex.MetaData', 'RepresentationInfo')
        info['WidthMM'] = np.float32(o['info_mm'][0])
        info['HeightMM'] = np.float32(o['info_mm'][1])
    if 'compression' in o:
        coat['UseSolidAngleCompression'] = np.uint8(o['compression'])
    if 'binder' in o:
        coat['BinderIOR'] = np.float32(o['binder'])
    if o.get('ior', True):
        w.data('ior', np.array([1.5], dtype='<f4'), key='Uniform')
        w.lookup(coat, 'IOR', ['ior'])
    if o.get('no_refraction'):
        coat['NoRefraction'] = np.uint8(1)
    if 'normal' in o:
        w.data('normal', np.full(o['normal'], 0.25, dtype='<f4'))
        w.lookup(coat, 'Normal', ['normal'])
    if o.get('no_input'):
        return
    if rep_key != 'ClearCoatFilter':
        # Something else in the coat's place, of the car paint 2 version.
        t = w.operand(coat, 0, 'TabulatedBrdf')
        t['Type'] = 'ThetaFI'
        return
    s = w.group(coat.name + '/com.orvex.Input', 'SummationOperator')

    index = 0
    flakes = o.get('flakes', 'table')
    if flakes:
        q = w.operand(s, index, 'FlakesBtf')
        index += 1
        q['Type'] = o.get('flake_type', 'ThetaFI')
        if 'num_theta_f' in o:
            q['NumThetaF'] = np.int32(o['num_theta_f'])
        if 'num_theta_i' in o:
            q['NumThetaI'] = np.int32(o['num_theta_i'])
        if flakes == 'table':
            table = np.array(o.get('patch_table', [[0, 1, -1, 2], [2, 0, 1, -1]]), dtype='<i4')
            q['PatchesLookupTable'] = table
            names = []
            for k in range(o.get('patch_count', 3)):
                values = patch(k)
                if 'patch_const' in o:
                    values = np.empty((PATCH_H, PATCH_W, 3), dtype='<f2')
                    values[...] = o['patch_const']
                if o.get('odd_patch') == k:
                    values = values[:, :3, :]
                w.data('patch%d' % k, values, mm=o.get('patch_mm', (2.0, 1.0)), half_bits=(k % 2 == 1))
                names.append('patch%d' % k)
            w.lookup(q, 'Data', names)
        elif flakes == 'legacy':
            # Two theta-I rows of four theta-F slices; row 0's third slice is
            # all negative zeros, so row 0 ends there although its fourth is
            # not zero.
            values = np.stack([np.stack([patch(1 + 4 * i + j) for j in range(4)]) for i in range(2)])
            values[0, 2] = -0.0
            d = q.create_dataset('Data', data=values.view('<u2'))
            d.attrs['wvf.datatype'] = 'half'
            w.group(q.name + '/com.orvex.MetaData', 'RepresentationInfo')
            f[q.name + '/com.orvex.MetaData']['WidthMM'] = np.float32(3.0)
            f[q.name + '/com.orvex.MetaData']['HeightMM'] = np.float32(1.5)
    if o.get('no_product'):
        return
    m = w.operand(s, index, 'MultiplicationOperator')

    t = w.operand(m, 0, 'TabulatedBrdf')
    t['Type'] = o.get('table_type', 'ThetaFI')
    if o.get('table_version', (1, 2, 0)) is not None:
        t['Version'] = np.array(o.get('table_version', (1, 2, 0)), dtype='<i4')
    table_mode = o.get('table', 'resource')
    if table_mode == 'resource':
        values = TABLE
        if 'table_const' in o:
            values = np.empty_like(TABLE)
            values[...] = o['table_const']
        w.data('table', values)
        w.lookup(t, 'Data', ['table'])
    elif table_mode == 'own':
        t['Data'] = TABLE
    elif table_mode == 'rank4':
        w.data('table', TABLE.reshape(5, 4, 3, 1))
        w.lookup(t, 'Data', ['table'])
    elif table_mode == 'four':
        w.data('table', np.concatenate([TABLE, TABLE[:, :, :1]], axis=2))
        w.lookup(t, 'Data', ['table'])
    elif table_mode == 'uniform':
        w.data('table', np.array([1.0, 2.0, 3.0], dtype='<f4'), key='Uniform')
        w.lookup(t, 'Data', ['table'])
    elif table_mode == 'missing':
        w.lookup(t, 'Data', ['nowhere'])

    if o.get('no_brdf_sum'):
        return
    b = w.operand(m, 1, 'SummationOperator')
    parent = b
    if o.get('nested'):
        parent = w.operand(b, 0, 'SummationOperator')
    next_index = 0
    if not o.get('no_diffuse'):
        d = w.operand(parent, next_index, 'LambertDiffuseModel')
        next_index += 1
        w.data('diffuse', np.array(o.get('diffuse', [0.3]), dtype='<f4'), key='Uniform')
        w.lookup(d, 'Color', ['diffuse'])
    if not o.get('no_specular'):
        c = w.operand(parent, next_index, 'CookTorranceSpecularModel')
        lobes = o.get('lobes', [[0.8, 0.3, 0.04], [0.2, 0.6, 0.1]])
        names = []
        for i, lobe in enumerate(lobes):
            w.data('lobe%d' % i, np.array(lobe, dtype='<f4'), key='Uniform')
            names.append('lobe%d' % i)
        names += o.get('extra_lobe_locations', [])
        if names:
            w.lookup(c, 'Lobes', names)


CASES = {
    'good': {'normal': (2, 4, 3)},
    'noflakes': {'flakes': None},
    'compression0': {'compression': 0},
    'nested': {'nested': True},
    'owntable': {'table': 'own'},
    'legacy': {'flakes': 'legacy', 'num_theta_f': 20},
    'noslices': {'patch_table': [[-1, -1], [-1, -1]]},
    'wideflakes': {'patch_table': [[0, 1, 2, 0, 1, 2, 0, 1]], 'num_theta_f': 0},
    'wideflakes20': {'patch_table': [[0, 1, 2, 0, 1, 2, 0, 1]], 'num_theta_f': 20},
    'coatplain': {'ior': False},
    'coatbinder': {'ior': False, 'binder': 1.25, 'no_refraction': True},
    'normal4': {'normal': (512, 1024, 4)},
    'normalbig': {'normal': (512, 1024, 3)},
    # A coat of the first car paint's form (format 1.0.0): only its binder.
    'coat100': {'class': 'CarPaint', 'binder': 1.5, 'no_refraction': True, 'normal': (2, 4, 3)},
    # For the CPU decoder: patches of constant channels (2, -1, 0) and a
    # representation of 30 x 20 mm over patches of other sizes.
    'constflakes': {'patch_const': (2.0, -1.0, 0.0), 'info_mm': (30.0, 20.0)},
    'sized': {'info_mm': (30.0, 20.0)},
    # For the renderer: no flakes, no coat index (1), a constant colour table
    # exactly representable in half.
    'plain': {'flakes': None, 'ior': False, 'table_const': (0.75, 0.5, 0.25), 'info_mm': (30.0, 20.0)},
    'sizednoflakes': {'info_mm': (30.0, 20.0), 'flakes': None},
    'samewidth': {'info_mm': (30.0, 20.0), 'patch_mm': (30.0, 5.0)},
    # The failures, in the order the node loader meets them.
    'wrongclass': {'class': 'CarPaint'},
    'notcoat': {'rep_key': 'SummationOperator'},
    'compression1': {'compression': 1},
    'noinput': {'no_input': True},
    'noproduct': {'no_product': True},
    'tabletype': {'table_type': 'HalfDiffIsotropicNonreciprocal'},
    'tableversionless': {'table_version': None},
    'table100': {'table_version': (1, 0, 0)},
    'tablerank4': {'table': 'rank4'},
    'tablefour': {'table': 'four'},
    'tableuniform': {'table': 'uniform'},
    'tablemissing': {'table': 'missing'},
    'nobrdfsum': {'no_brdf_sum': True},
    'nodiffuse': {'no_diffuse': True},
    'diffuse3': {'diffuse': [0.3, 0.3, 0.3]},
    'nospecular': {'no_specular': True},
    'sixlobes': {'lobes': [[0.1, 0.3, 0.04]] * 6},
    'nolobes': {'lobes': []},
    'shortlobe': {'lobes': [[0.8, 0.3]]},
    'lobemissing': {'lobes': [[0.8, 0.3, 0.04]], 'extra_lobe_locations': ['nowhere']},
    # Flake failures.
    'flaketype': {'flake_type': 'HalfDiffIsotropicNonreciprocal'},
    'flakes0mm': {'patch_mm': (0.0, 1.0)},
    'patchmissing': {'patch_table': [[0, 3]]},
    'patchsize': {'odd_patch': 1},
    'firstrowempty': {'patch_table': [[-1, -1], [0, 1]]},
}


def main():
    path = sys.argv[1]
    names = sys.argv[2:] or list(CASES)
    with h5py.File(path, 'w') as f:
        f.attrs['wvf.version.major'] = np.int32(1)
        f.attrs['wvf.version.minor'] = np.int32(5)
        g = f.require_group('/com.orvex.Materials')
        g.attrs['wvf.type'] = 'com.orvex.Collection<com.orvex.Material>'
        for name in names:
            write_case(f, name, CASES[name])
    flat = TABLE.reshape(-1, 3)
    print('table %d %d %s' % (5, 4, ' '.join('%.9g' % v for v in flat.flatten())))


if __name__ == '__main__':
    main()
