"""The flake texture's mip chain computed with numpy, as the oracle of the
car paint 2 texture decoder.

  cpa2_pyramid_oracle.py <in.f32> <out.f32> <width> <height> <layers> <channels> <levels> <flip> <m0..m8|none>

<in.f32> holds the layers one after the other, each height x width x
channels float32 values (row-major, channels last). Every layer is flipped
upside down when <flip> is 1; level 0 is the input, each further level the
previous one filtered with a 3 x 3 Gaussian (sigma 0.5, weights
exp(-(u^2 + v^2) / (2 sigma^2)) at u, v in {-1, 0, 1}, normalised) with
reflected borders (numpy's 'reflect' pad: -1 reads 1) and sampled at every
other texel, (W // 2) x (H // 2). With nine matrix values each level's RGB
triples are multiplied as row vectors by the row-major 3 x 3 matrix. The
levels are written one after the other as float32.
"""
import sys

import numpy as np


def main():
    src, dst = sys.argv[1], sys.argv[2]
    w, h, d, c, levels, flip = (int(a) for a in sys.argv[3:9])
    matrix = None if sys.argv[9] == 'none' else np.array([float(v) for v in sys.argv[9:18]]).reshape(3, 3)
    data = np.fromfile(src, dtype='<f4').astype(np.float64).reshape(d, h, w, c)
    if flip:
        data = data[:, ::-1, :, :]
    u = np.array([-1.0, 0.0, 1.0])
    kernel = np.exp(-(u[:, None] ** 2 + u[None, :] ** 2) / (2 * 0.5 ** 2))
    kernel /= kernel.sum()
    out = []
    image = data
    for level in range(levels):
        out.append(image)
        if level + 1 == levels:
            break
        hh, ww = image.shape[1], image.shape[2]
        padded = np.pad(image, ((0, 0), (1, 1), (1, 1), (0, 0)), mode='reflect')
        full = np.zeros_like(image)
        for i in range(3):
            for j in range(3):
                full += kernel[i, j] * padded[:, i:i + hh, j:j + ww, :]
        image = full[:, 0:2 * (hh // 2):2, 0:2 * (ww // 2):2, :]
    with open(dst, 'wb') as f:
        for level in out:
            if matrix is not None:
                level = level @ matrix
            f.write(level.astype('<f4').tobytes())


if __name__ == '__main__':
    main()
