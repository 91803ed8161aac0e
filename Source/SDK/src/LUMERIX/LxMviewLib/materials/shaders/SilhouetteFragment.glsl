#line 1 2
uniform vec4 v_silhouette_color;

void main() { FragColor = v_silhouette_color; }
