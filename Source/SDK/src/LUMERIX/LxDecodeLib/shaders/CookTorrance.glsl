// sin(0.1 degree): directions closer to the horizon reflect nothing.
#define CT_MIN_COSINE 0.00174532836589830883577820272085

// ---- Cook-Torrance terms ------------------------------------------------------

float CT_D(float N_H, float m)
{
    float c2 = N_H * N_H;
    float m2 = m * m;
    return exp((c2 - 1.0) / (c2 * m2)) / (m2 * c2 * c2);
}

float CT_F(float H_V, float F0)
{
    return F0 + (1.0 - F0) * pow(1.0 - H_V, 5.0);
}

float CT_G(float N_H, float N_V, float N_L, float H_V)
{
    return min(1.0, min(2.0 * N_H * N_V / H_V, 2.0 * N_H * N_L / H_V));
}
