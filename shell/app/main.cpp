// Entry point of the configuration tool.
int main() { return 0; }
