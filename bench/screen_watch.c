/* Watches rectangles of an X screen and prints a line whenever one of them
 * changes: "<ms on the monotonic clock> <rectangle> <hash> <dark pixels>".
 * The window benchmark reads it to tell when something was painted.
 *
 *   screen_watch INTERVAL_MS X,Y,W,H [X,Y,W,H ...]
 *
 * Runs until its standard input closes (or it is killed). */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#define MAX_RECTS 8

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
  if (argc < 3 || argc - 2 > MAX_RECTS) {
    fprintf(stderr, "usage: screen_watch INTERVAL_MS X,Y,W,H [X,Y,W,H ...]\n");
    return 2;
  }
  int interval = atoi(argv[1]);
  int n = argc - 2;
  int rx[MAX_RECTS], ry[MAX_RECTS], rw[MAX_RECTS], rh[MAX_RECTS];
  uint64_t last[MAX_RECTS];
  for (int i = 0; i < n; ++i) {
    if (sscanf(argv[i + 2], "%d,%d,%d,%d", &rx[i], &ry[i], &rw[i], &rh[i]) != 4) return 2;
    last[i] = 0;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "screen_watch: no display\n");
    return 1;
  }
  Window root = DefaultRootWindow(d);
  setvbuf(stdout, NULL, _IOLBF, 0);
  struct pollfd in = {0, POLLIN, 0};
  for (;;) {
    double t = now_ms();
    for (int i = 0; i < n; ++i) {
      XImage* img = XGetImage(d, root, rx[i], ry[i], rw[i], rh[i], AllPlanes, ZPixmap);
      if (!img) continue;
      uint64_t h = 1469598103934665603ull;
      long dark = 0;
      for (int y = 0; y < rh[i]; ++y) {
        for (int x = 0; x < rw[i]; ++x) {
          unsigned long p = XGetPixel(img, x, y);
          h = (h ^ (p & 0xffffff)) * 1099511628211ull;
          int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
          if (r * 3 + g * 6 + b < 1280) ++dark;
        }
      }
      XDestroyImage(img);
      if (h != last[i]) {
        last[i] = h;
        printf("%.1f %d %016llx %ld\n", t, i, (unsigned long long)h, dark);
      }
    }
    if (poll(&in, 1, interval) > 0) {
      char buf[64];
      if (read(0, buf, sizeof buf) <= 0) break;
    }
  }
  XCloseDisplay(d);
  return 0;
}
