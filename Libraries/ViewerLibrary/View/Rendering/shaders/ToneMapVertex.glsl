// The tone mapper's full-screen quad: position through the fixed-function
// matrices, the texture coordinate passed on. Behind "#version 130".
out vec2 texCoord;

void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    texCoord = gl_MultiTexCoord0.xy;
}
