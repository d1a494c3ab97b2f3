int main() { return 0; }  // placeholder until the stand-in host lands
