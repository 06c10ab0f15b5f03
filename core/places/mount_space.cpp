#include "core/places/mount_space.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <sys/statvfs.h>
#include <system_error>
#include <thread>

namespace korvel::places {

namespace {

// The mount points whose statvfs is under way. Never destroyed: a thread still held by a frozen
// mount when the program ends reaches it on its way out.
struct Asking {
    std::mutex lock;
    std::set<std::string> points;
};

Asking& asking()
{
    static auto* table = new Asking;
    return *table;
}

// Marks a mount point as asked for as long as the ask lives, which is until its thread is done.
class AskMark {
public:
    explicit AskMark(std::string point) : m_point(std::move(point)) { }
    AskMark(AskMark const&) = delete;
    AskMark& operator=(AskMark const&) = delete;
    ~AskMark()
    {
        std::lock_guard lock(asking().lock);
        asking().points.erase(m_point);
    }

private:
    std::string m_point;
};

struct Answers {
    std::mutex lock;
    std::condition_variable done;
    std::vector<DiskSpace> spaces; // Under lock.
    std::size_t left { 0 };        // Under lock.
};

}

SpaceAsk local_space_ask(std::string mount_point)
{
    {
        std::lock_guard lock(asking().lock);
        if (!asking().points.insert(mount_point).second)
            return { };
    }
    auto mark = std::make_shared<AskMark>(mount_point);
    return [point = std::move(mount_point), mark]() {
        struct statvfs info { };
        if (::statvfs(point.c_str(), &info) != 0)
            return DiskSpace { };
        return DiskSpace { static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize,
            static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize };
    };
}

std::vector<DiskSpace> ask_spaces(std::vector<SpaceAsk> asks, std::chrono::steady_clock::time_point until)
{
    auto answers = std::make_shared<Answers>();
    answers->spaces.resize(asks.size());
    answers->left = asks.size();
    for (std::size_t i = 0; i < asks.size(); ++i) {
        bool started = false;
        if (asks[i]) {
            try {
                std::thread([answers, i, ask = std::move(asks[i])] {
                    auto space = ask();
                    std::lock_guard lock(answers->lock);
                    answers->spaces[i] = space;
                    if (--answers->left == 0)
                        answers->done.notify_one();
                }).detach();
                started = true;
            } catch (std::system_error const&) {
                // No thread, no answer: unknown, like an ask that did not come back in time.
            }
        }
        if (!started) {
            std::lock_guard lock(answers->lock);
            --answers->left;
        }
    }
    std::unique_lock lock(answers->lock);
    answers->done.wait_until(lock, until, [&] { return answers->left == 0; });
    return answers->spaces;
}

}
