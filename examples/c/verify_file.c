/* Checks a file signed with `vorlan sign`: verify_file KEY.pub FILE.vsig FILE.
 * Prints the signature's trusted comment and exits 0 when it verifies, 1 when
 * it does not, 2 when a key or signature file cannot be read. */
#include <stdio.h>
#include <stdlib.h>

#include <vorlan/vorlan.h>

/* A small file (key, signature) read whole; null if it cannot be. */
static char *read_small(const char *path, size_t *len) {
  static char buffer[2][64 * 1024];
  static int used = 0;
  FILE *f = fopen(path, "rb");
  if (f == NULL || used == 2) return NULL;
  *len = fread(buffer[used], 1, sizeof buffer[used], f);
  fclose(f);
  return buffer[used++];
}

int main(int argc, char **argv) {
  char comment[VORLAN_TRUSTED_COMMENT_MAX_BYTES + 1];
  size_t key_len = 0, sig_len = 0, comment_len = 0;
  const char *key, *sig;
  int r;
  if (argc != 4) return fprintf(stderr, "usage: verify_file KEY.pub FILE.vsig FILE\n"), 2;
  key = read_small(argv[1], &key_len);
  sig = read_small(argv[2], &sig_len);
  if (key == NULL || sig == NULL) return fprintf(stderr, "cannot read the key or the signature\n"), 2;
  r = vorlan_file_verify_path(sig, sig_len, (const uint8_t *)key, key_len, VORLAN_FILE_PREHASHED_ONLY, argv[3], comment,
                              sizeof comment, &comment_len);
  if (r != VORLAN_OK) return fprintf(stderr, "%s: not verified (%d)\n", argv[3], r), 1;
  printf("%s: verified; trusted comment: %s\n", argv[3], comment);
  return 0;
}
