"""Sampler nodes of material files, edited and inspected with h5py.

  edit <file> <material>=<spec>[;<spec>...] ...
      replaces datasets of the material's sampler node (representation 0).
      A spec is name|shape|dtype|value: shape "2x3x6", or "-" for a scalar;
      value "arange" (0.01 times the element index), "huge" (a chunked dataset
      whose chunks are never written), "drop" (only removes the dataset) or a
      number every element takes.
  inspect <file> <material>
      prints one line per dataset of the sampler node: name, dtype, shape,
      attribute names and, for scalars, the value.
"""
import sys

import h5py
import numpy as np


def sampler_group(f, material):
    return f['/com.orvex.Materials/%s/com.orvex.Representations/0/com.orvex.Sampler' % material]


def edit(path, edits):
    with h5py.File(path, 'r+') as f:
        for item in edits:
            material, specs = item.split('=', 1)
            group = sampler_group(f, material)
            for spec in filter(None, specs.split(';')):
                name, shape, dtype, value = spec.split('|')
                shape = () if shape == '-' else tuple(int(x) for x in shape.split('x'))
                if name in group:
                    del group[name]
                if value == 'drop':
                    continue
                if value == 'huge':
                    chunks = tuple(max(1, min(s, 64)) for s in shape)
                    group.create_dataset(name, shape=shape, dtype=dtype, chunks=chunks)
                elif value == 'arange':
                    n = int(np.prod(shape))
                    group.create_dataset(name, data=(np.arange(n) * 0.01).reshape(shape).astype(dtype))
                else:
                    group.create_dataset(name, data=np.full(shape, float(value)).astype(dtype))


def inspect(path, material):
    with h5py.File(path, 'r') as f:
        group = sampler_group(f, material)
        for name in sorted(group.keys()):
            d = group[name]
            value = str(d[()]) if d.shape == () else '-'
            shape = 'x'.join(str(s) for s in d.shape) or 'scalar'
            attrs = ','.join(sorted(d.attrs.keys())) or 'none'
            print(name, d.dtype.str, shape, attrs, value)


if __name__ == '__main__':
    if sys.argv[1] == 'edit':
        edit(sys.argv[2], sys.argv[3:])
    elif sys.argv[1] == 'inspect':
        inspect(sys.argv[2], sys.argv[3])
    else:
        sys.exit('unknown mode ' + sys.argv[1])
