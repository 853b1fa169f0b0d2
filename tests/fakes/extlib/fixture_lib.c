/* A library for the extension tests: every function records what it received, so a test can
   read back exactly what the engine passed. Built into the build tree only. */
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char s_last[4096];
static char s_text[4096];
static int s_registerCalls;

const char* fx_last(void) { return s_last; }
int fx_register_calls(void) { return s_registerCalls; }

/* Appends a line to the file named by EXT_FIXTURE_LOG, when set (whole runs read it). */
static void LogLine(const char* line)
{
    const char* path = getenv("EXT_FIXTURE_LOG");
    if (!path) return;
    FILE* f = fopen(path, "a");
    if (!f) return;
    fprintf(f, "%s\n", line);
    fclose(f);
}

double fx_answer(void)
{
    strcpy(s_last, "answer");
    LogLine("answer");
    return 42;
}

const char* fx_hello(void)
{
    strcpy(s_last, "hello");
    return "hello";
}

const char* fx_null(void) { return NULL; }

double fx_init(void)
{
    LogLine("init");
    return 0;
}

double fx_final(void)
{
    LogLine("final");
    return 0;
}

double fx_add(double a, double b)
{
    snprintf(s_last, sizeof s_last, "add %.17g %.17g", a, b);
    LogLine(s_last);
    return a + b;
}

/* One function per mix class: text, real, text, real. */
double fx_mix4(const char* a, double b, const char* c, double d)
{
    snprintf(s_last, sizeof s_last, "mix4 %s %.17g %s %.17g", a ? a : "(null)", b, c ? c : "(null)", d);
    return (a ? (double)strlen(a) : -1) + b * 10 + (c ? (double)strlen(c) : -1) * 100 + d * 1000;
}

const char* fx_join3(const char* a, double b, const char* c)
{
    snprintf(s_text, sizeof s_text, "%s|%.17g|%s", a ? a : "(null)", b, c ? c : "(null)");
    strcpy(s_last, s_text);
    return s_text;
}

const char* fx_upper1(const char* a)
{
    size_t i = 0;
    for (; a && a[i] && i + 1 < sizeof s_text; ++i) s_text[i] = (char)(a[i] >= 'a' && a[i] <= 'z' ? a[i] - 32 : a[i]);
    s_text[i] = 0;
    strcpy(s_last, s_text);
    return s_text;
}

#define R16 double x1, double x2, double x3, double x4, double x5, double x6, double x7, double x8, double x9, \
            double x10, double x11, double x12, double x13, double x14, double x15, double x16

/* Each argument weighted by its position, so an order mistake changes the sum. */
double fx_sum16(R16)
{
    double v[16] = {x1, x2, x3, x4, x5, x6, x7, x8, x9, x10, x11, x12, x13, x14, x15, x16};
    double s = 0;
    for (int i = 0; i < 16; ++i) s += v[i] * (i + 1);
    snprintf(s_last, sizeof s_last, "sum16 %g %g", x1, x16);
    return s;
}

const char* fx_list5(double a, double b, double c, double d, double e)
{
    snprintf(s_text, sizeof s_text, "%g,%g,%g,%g,%g", a, b, c, d, e);
    strcpy(s_last, s_text);
    return s_text;
}

typedef void (*PostEventFn)(int map, int code);
typedef int (*MapFromPairsFn)(int count, ...);
typedef void (*AddRealFn)(int map, const char* key, double value);
typedef void (*AddStringFn)(int map, const char* key, const char* text);
static PostEventFn s_post;
static MapFromPairsFn s_fromPairs;
static AddRealFn s_addReal;
static AddStringFn s_addString;

double fx_RegisterCallbacks(void* post, void* fromPairs, void* addReal, void* addString)
{
    ++s_registerCalls;
    s_post = (PostEventFn)post;
    s_fromPairs = (MapFromPairsFn)fromPairs;
    s_addReal = (AddRealFn)addReal;
    s_addString = (AddStringFn)addString;
    return 0;
}

static void* Deliver(void* code)
{
    int map = s_fromPairs(2, "source", 0.0, "thread", "count", 3.0, (const char*)NULL);
    s_addReal(map, "extra", 7.5);
    s_addString(map, "note", "from a library thread");
    s_post(map, (int)(long)code);
    return NULL;
}

/* Builds a map and posts it from a thread of its own, then waits for that thread. */
double fx_post_from_thread(double code)
{
    if (!s_post) return -1;
    pthread_t thread;
    if (pthread_create(&thread, NULL, Deliver, (void*)(long)code) != 0) return -1;
    pthread_join(thread, NULL);
    return 1;
}

double fx_post_here(double code)
{
    if (!s_post) return -1;
    Deliver((void*)(long)code);
    return 1;
}

/* A map that a library thread starts in one call and finishes in a later one, as a library
   does when its work outlives the call that began it. */
static int s_pendingMap = -1;

static void* StartPending(void* unused)
{
    (void)unused;
    s_pendingMap = s_fromPairs(1, "stage", 0.0, "started", (const char*)NULL);
    return NULL;
}

static void* FinishPending(void* code)
{
    s_addReal(s_pendingMap, "result", 99.0);
    s_post(s_pendingMap, (int)(long)code);
    return NULL;
}

static double OnThread(void* (*work)(void*), double code)
{
    if (!s_post) return -1;
    pthread_t thread;
    if (pthread_create(&thread, NULL, work, (void*)(long)code) != 0) return -1;
    pthread_join(thread, NULL);
    return 1;
}

double fx_thread_start(void) { return OnThread(StartPending, 0); }
double fx_thread_finish(double code) { return OnThread(FinishPending, code); }
