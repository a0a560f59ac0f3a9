// qvn_savegen: command-line front end of the save generator (to be written).
int main() { return 0; }
