"""Writes a material file whose groups each link the next group twice.

  linked_chain_fixture.py <file.wvf> <depth>

/chain is an SVBRDF representation; below it hang <depth> groups, each linked
from the one above under the names "a" and "b" (one group, two hard links, no
loop). The deepest is a GGX specular model holding one resource lookup
operator, "lookup". There are 2**depth paths from /chain to the deepest group,
but only depth + 2 groups below the root.

A second shape shares one group between two parents under two link names:
/first/shared (a material) is linked again as /second/alias.

Every group keeps its links in creation order, so "a" is met before "b".
"""
import sys

import h5py
import numpy as np

path, depth = sys.argv[1], int(sys.argv[2])
f = h5py.File(path, 'w', track_order=True)
for k in ('major', 'minor', 'revision'):
    f.attrs['wvf.version.' + k] = np.int32(1 if k == 'major' else 0)

group = f.create_group('chain', track_order=True)
group.attrs['wvf.type'] = 'com.orvex.Svbrdf'
for level in range(depth):
    below = group.create_group('a', track_order=True)
    group['b'] = below
    group = below
group.attrs['wvf.type'] = 'com.orvex.GGXSpecularModel'
group.create_group('lookup').attrs['wvf.type'] = 'com.orvex.ResourceLookupOperator'

shared = f.create_group('first', track_order=True).create_group('shared')
shared.attrs['wvf.type'] = 'com.orvex.Material'
f.create_group('second', track_order=True)['alias'] = shared
f.close()
