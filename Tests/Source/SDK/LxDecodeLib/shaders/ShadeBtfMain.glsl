
// The engine's entry point of a material whose text ends in shade_btf.
void main() { shade_btf(); }
