
// The entry point of a stage checked for its declarations only.
void main() {}
