#line 1 2
uniform sampler2D emit_texture;
uniform vec2 v_offset;
uniform float f_gamma;
uniform vec3 v_scale;

void main()
{
    vec3 emission = materialToRSpace(texture(emit_texture, texCoord.xy + v_offset).rgb);
    FragColor.rgb = pow(v_scale * emission, vec3(1.0 / f_gamma));
    FragColor.a = 1.0;
}
