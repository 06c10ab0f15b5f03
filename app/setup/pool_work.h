#pragma once

#include "core/runtime/runtime.h"
#include "shell/hosts/blocking_work.h"

namespace korvel {

// The hosts' blocking work on the program's own threads: reads of local files on the blocking
// pool, among the calls on their disk, and work that only computes on the runtime's workers,
// which never wait for a disk.
class PoolWork final : public shell::BlockingWork {
public:
    explicit PoolWork(Runtime& runtime) : m_runtime(runtime) { }

    void run_at(std::string const& path, std::function<void()> work, std::function<void(std::string)> refused) override;
    void compute(std::function<void()> work) override;

private:
    Runtime& m_runtime;
};

}
