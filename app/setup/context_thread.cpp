/*
 * Runs a function on a pthread of its own, since std::thread offers no way to set the stack size,
 * and blocks the caller until it ends. The function and its result share one ThreadWork on the
 * caller's stack, which stays valid because the join comes before the return.
 */
#include "app/setup/context_thread.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

namespace korvel {

namespace {

struct ThreadWork {
    std::function<shell::ContextOutcome()> build;
    shell::ContextOutcome outcome;
};

void* run_build(void* data)
{
    auto* work = static_cast<ThreadWork*>(data);
    work->outcome = work->build();
    return nullptr;
}

[[noreturn]] void fatal(char const* what, int code)
{
    // The pthread calls return their error code and do not set errno, so the code is passed in.
    std::fprintf(stderr, "%s: %s\n", what, std::strerror(code));
    std::exit(context_failure_status);
}

}

shell::ContextOutcome build_context_on_thread(std::function<shell::ContextOutcome()> build)
{
    ThreadWork work { std::move(build), {} };
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, context_thread_stack);
    pthread_t thread;
    int started = pthread_create(&thread, &attributes, run_build, &work);
    pthread_attr_destroy(&attributes);
    if (started != 0)
        fatal("unable to create thread with 8MiB stack", started);
    // Linux allows 15 characters in a thread name; this one has 14.
    pthread_setname_np(thread, "korvel-context");
    if (int joined = pthread_join(thread, nullptr); joined != 0)
        fatal("failed to join thread", joined);
    return std::move(work.outcome);
}

}
