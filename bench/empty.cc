// The floor of the benchmark: a program that does nothing, built and linked
// as zqrenew.exe is, so the two differ only by what the tool does.
int main() { return 0; }
