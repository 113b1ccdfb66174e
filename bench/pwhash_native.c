/* One default-parameter Argon2id hash (ops 3, 64 MiB) with native libsodium:
 * the yardstick for the page's worker. Prints the median of five runs in ms. */
#include <sodium.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double nowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int compare(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

int main(void) {
  if (sodium_init() < 0) return 1;
  unsigned char out[32], salt[16] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
  const char password[] = "correct horse battery staple";
  double runs[5];
  for (int i = 0; i < 5; i++) {
    double t0 = nowMs();
    if (crypto_pwhash(out, sizeof out, password, sizeof password - 1, salt, 3, 67108864,
                      crypto_pwhash_ALG_ARGON2ID13) != 0)
      return 1;
    runs[i] = nowMs() - t0;
  }
  qsort(runs, 5, sizeof runs[0], compare);
  printf("%.1f\n", runs[2]);
  return 0;
}
