/* Counts heap allocations of a process (and of the processes it forks),
 * for the HTTP benchmark: preloaded with LD_PRELOAD, it puts malloc,
 * calloc, realloc and the aligned allocators in front of glibc's and adds
 * one to a counter of the calling thread for each. The counters live in
 * the file named by ALLOC_COUNT_FILE (mapped shared, one cache line per
 * thread, at most 4095 threads; more share the last line): the benchmark
 * sums the file's 64-bit words before and after a run.
 *
 *   cc -O2 -shared -fPIC -o alloc_count.so alloc_count.c -pthread
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

enum { kSlots = 4096, kLine = 64 };

extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void* __libc_memalign(size_t, size_t);

static unsigned char* g_lines;  /* slot 0 holds the next free slot */
static __thread int t_slot __attribute__((tls_model("initial-exec"))) = -1;

static void ForgetSlot(void) { t_slot = -1; } /* a forked child counts apart */

__attribute__((constructor)) static void Open(void) {
  const char* path = getenv("ALLOC_COUNT_FILE");
  if (path == NULL || *path == '\0') return;
  const int fd = open(path, O_RDWR | O_CREAT, 0600);
  if (fd < 0) return;
  if (ftruncate(fd, (off_t)kSlots * kLine) != 0) {
    close(fd);
    return;
  }
  void* m = mmap(NULL, (size_t)kSlots * kLine, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (m == MAP_FAILED) return;
  pthread_atfork(NULL, NULL, ForgetSlot);
  g_lines = m;
}

static void Count(void) {
  if (g_lines == NULL) return;
  if (t_slot < 0) {
    const uint64_t next = __atomic_add_fetch((uint64_t*)g_lines, 1, __ATOMIC_RELAXED);
    t_slot = next < kSlots ? (int)next : kSlots - 1;
  }
  __atomic_add_fetch((uint64_t*)(g_lines + (size_t)t_slot * kLine), 1, __ATOMIC_RELAXED);
}

void* malloc(size_t n) {
  Count();
  return __libc_malloc(n);
}

void* calloc(size_t n, size_t size) {
  Count();
  return __libc_calloc(n, size);
}

void* realloc(void* p, size_t n) {
  Count();
  return __libc_realloc(p, n);
}

void* memalign(size_t alignment, size_t n) {
  Count();
  return __libc_memalign(alignment, n);
}

void* aligned_alloc(size_t alignment, size_t n) {
  Count();
  return __libc_memalign(alignment, n);
}

int posix_memalign(void** out, size_t alignment, size_t n) {
  Count();
  void* p = __libc_memalign(alignment, n);
  if (p == NULL) return 12; /* ENOMEM */
  *out = p;
  return 0;
}
