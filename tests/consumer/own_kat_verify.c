/* The parent project's own program of that name. */
int main(void) { return 0; }
