// zgate start-up (placeholder until the start-up lands).
int main() { return 1; }
