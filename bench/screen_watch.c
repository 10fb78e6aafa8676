/* Watches rectangles of an X screen and prints a line whenever one of them
 * changes: "<ms on the monotonic clock> <rectangle> <hash> <dark pixels>".
 * The window benchmark reads it to tell when something was painted.
 *
 *   screen_watch INTERVAL_MS X,Y,W,H [X,Y,W,H ...]
 *
 * Runs until its standard input closes (or it is killed). The pixels come
 * through shared memory and are read in place: the watcher shares the
 * benchmark's cores with the program it times, so each look must cost the
 * X server and itself little. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

#define MAX_RECTS 8

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

struct Rect {
  int x, y, w, h;
  uint64_t last;
  XImage* img;
  XShmSegmentInfo shm;
};

/* One image per rectangle in a shared segment; NULL when the server offers
 * no shared memory (then XGetImage is used). */
static XImage* shared_image(Display* d, struct Rect* r) {
  if (!XShmQueryExtension(d)) return NULL;
  int screen = DefaultScreen(d);
  XImage* img =
      XShmCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap, NULL, &r->shm, r->w, r->h);
  if (!img) return NULL;
  r->shm.shmid = shmget(IPC_PRIVATE, (size_t)img->bytes_per_line * img->height, IPC_CREAT | 0600);
  if (r->shm.shmid < 0) {
    XDestroyImage(img);
    return NULL;
  }
  r->shm.shmaddr = img->data = shmat(r->shm.shmid, NULL, 0);
  r->shm.readOnly = False;
  if (!XShmAttach(d, &r->shm)) {
    shmdt(r->shm.shmaddr);
    XDestroyImage(img);
    return NULL;
  }
  XSync(d, False);
  shmctl(r->shm.shmid, IPC_RMID, NULL); /* freed once both sides detach */
  return img;
}

static void look(Display* d, Window root, struct Rect* r, int index, double t) {
  XImage* img = r->img;
  int owned = 0;
  if (img) {
    if (!XShmGetImage(d, root, img, r->x, r->y, AllPlanes)) return;
  } else {
    img = XGetImage(d, root, r->x, r->y, r->w, r->h, AllPlanes, ZPixmap);
    if (!img) return;
    owned = 1;
  }
  uint64_t h = 1469598103934665603ull;
  long dark = 0;
  int direct = img->bits_per_pixel == 32 && img->byte_order == LSBFirst;
  for (int y = 0; y < r->h; ++y) {
    const uint32_t* row = (const uint32_t*)(img->data + (size_t)y * img->bytes_per_line);
    for (int x = 0; x < r->w; ++x) {
      unsigned long p = direct ? row[x] : XGetPixel(img, x, y);
      h = (h ^ (p & 0xffffff)) * 1099511628211ull;
      int red = (p >> 16) & 0xff, green = (p >> 8) & 0xff, blue = p & 0xff;
      if (red * 3 + green * 6 + blue < 1280) ++dark;
    }
  }
  if (owned) XDestroyImage(img);
  if (h != r->last) {
    r->last = h;
    printf("%.1f %d %016llx %ld\n", t, index, (unsigned long long)h, dark);
  }
}

int main(int argc, char** argv) {
  if (argc < 3 || argc - 2 > MAX_RECTS) {
    fprintf(stderr, "usage: screen_watch INTERVAL_MS X,Y,W,H [X,Y,W,H ...]\n");
    return 2;
  }
  int interval = atoi(argv[1]);
  int n = argc - 2;
  struct Rect rects[MAX_RECTS];
  for (int i = 0; i < n; ++i) {
    if (sscanf(argv[i + 2], "%d,%d,%d,%d", &rects[i].x, &rects[i].y, &rects[i].w, &rects[i].h) != 4) return 2;
    rects[i].last = 0;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "screen_watch: no display\n");
    return 1;
  }
  for (int i = 0; i < n; ++i) rects[i].img = shared_image(d, &rects[i]);
  Window root = DefaultRootWindow(d);
  setvbuf(stdout, NULL, _IOLBF, 0);
  struct pollfd in = {0, POLLIN, 0};
  for (;;) {
    double t = now_ms();
    for (int i = 0; i < n; ++i) look(d, root, &rects[i], i, t);
    if (poll(&in, 1, interval) > 0) {
      char buf[64];
      if (read(0, buf, sizeof buf) <= 0) break;
    }
  }
  XCloseDisplay(d);
  return 0;
}
