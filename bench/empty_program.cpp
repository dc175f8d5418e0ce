// The floor of start to exit: a statically linked program that does nothing.
int main() { return 0; }
