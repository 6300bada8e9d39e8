// Loaded beside libfiu's POSIX preload library (fiu-run -x, or LD_PRELOAD by hand): counts the
// calls of each POSIX point below and fails exactly one of them, the Nth call of one point, with
// a chosen errno. Where it stands in the program's life is then the same from run to run, which a
// random failure is not, so a driver can fail every call in turn.
//
//   FIU_NTH_FAIL=POINT:N:ERRNO  fail the Nth call (from 1) of POINT with errno ERRNO (a number);
//                               unset: fail nothing, only count
//   FIU_NTH_COUNTS=FILE         at exit, one line "POINT COUNT" for each point, then "failed" when
//                               the chosen call came
#define FIU_ENABLE 1
#include <fiu-control.h>
#include <fiu.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* const points[] = {
    "posix/io/rw/write",   "posix/io/sync/fsync", "posix/io/sync/fdatasync",
    "posix/io/dir/rename", "posix/io/oc/open",    "posix/io/rw/ftruncate",
};
enum { PointCount = sizeof points / sizeof points[0] };

static long calls[PointCount];
static int failPoint = -1;
static long failCall;
static long failErrno;
static int failed;
static int finished; // the counts are being written: those calls are not the program's

static int Decide(const char* name, int* failnum, void** failinfo, unsigned int* flags)
{
    (void)failnum;
    (void)flags;
    if (__atomic_load_n(&finished, __ATOMIC_SEQ_CST))
        return 0;
    for (int i = 0; i < PointCount; ++i) {
        if (strcmp(name, points[i]) != 0)
            continue;
        const long n = __atomic_add_fetch(&calls[i], 1, __ATOMIC_SEQ_CST);
        if (i != failPoint || n != failCall)
            return 0;
        // libfiu's POSIX wrappers set errno to the failure's information when it is not null.
        *failinfo = (void*)(intptr_t)failErrno;
        __atomic_store_n(&failed, 1, __ATOMIC_SEQ_CST);
        return 1;
    }
    return 0;
}

__attribute__((constructor)) static void Start(void)
{
    const char* fail = getenv("FIU_NTH_FAIL");
    if (fail && *fail) {
        char point[128];
        if (sscanf(fail, "%127[^:]:%ld:%ld", point, &failCall, &failErrno) != 3 || failErrno <= 0) {
            fprintf(stderr, "fail_nth_call: FIU_NTH_FAIL is POINT:N:ERRNO, not %s\n", fail);
            exit(125);
        }
        for (int i = 0; i < PointCount; ++i)
            if (strcmp(point, points[i]) == 0)
                failPoint = i;
        if (failPoint < 0) {
            fprintf(stderr, "fail_nth_call: no such point %s\n", point);
            exit(125);
        }
    }
    fiu_init(0);
    for (int i = 0; i < PointCount; ++i)
        fiu_enable_external(points[i], 1, NULL, 0, Decide);
}

__attribute__((destructor)) static void Finish(void)
{
    __atomic_store_n(&finished, 1, __ATOMIC_SEQ_CST);
    const char* path = getenv("FIU_NTH_COUNTS");
    FILE* out = path && *path ? fopen(path, "w") : NULL;
    if (!out)
        return;
    for (int i = 0; i < PointCount; ++i)
        fprintf(out, "%s %ld\n", points[i], __atomic_load_n(&calls[i], __ATOMIC_SEQ_CST));
    if (__atomic_load_n(&failed, __ATOMIC_SEQ_CST))
        fprintf(out, "failed\n");
    fclose(out);
}
