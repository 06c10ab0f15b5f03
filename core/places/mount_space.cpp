#include "core/places/mount_space.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <map>
#include <optional>
#include <sys/statvfs.h>
#include <system_error>
#include <thread>

namespace korvel::places {

namespace {

// One statvfs under way, and the answer that the asks of its mount point share.
struct Flight {
    std::chrono::steady_clock::time_point until;
    std::mutex lock;
    std::condition_variable done;
    std::optional<DiskSpace> space; // Under lock.
};

// The statvfs calls under way, by mount point. Never destroyed: a thread still held by a frozen
// mount when the program ends reaches it on its way out.
struct Flights {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<Flight>> by_point;
};

Flights& flights()
{
    static auto* table = new Flights;
    return *table;
}

// Leaves the table with the ask that made the flight, once its thread is done with it.
class FlightEntry {
public:
    explicit FlightEntry(std::string point) : m_point(std::move(point)) { }
    FlightEntry(FlightEntry const&) = delete;
    FlightEntry& operator=(FlightEntry const&) = delete;
    ~FlightEntry()
    {
        std::lock_guard lock(flights().lock);
        flights().by_point.erase(m_point);
    }

private:
    std::string m_point;
};

DiskSpace statvfs_space(std::string const& point)
{
    struct statvfs info { };
    if (::statvfs(point.c_str(), &info) != 0)
        return { };
    return { static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize, static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize };
}

struct Answers {
    std::mutex lock;
    std::condition_variable done;
    std::vector<DiskSpace> spaces; // Under lock.
    std::size_t left { 0 };        // Under lock.
};

}

SpaceAsk local_space_ask(std::string mount_point, std::chrono::steady_clock::time_point until)
{
    std::lock_guard lock(flights().lock);
    auto& slot = flights().by_point[mount_point];
    if (slot) {
        std::lock_guard answered(slot->lock);
        if (slot->space)
            return [space = *slot->space] { return space; };
        if (std::chrono::steady_clock::now() >= slot->until)
            return { };
        return [flight = slot] {
            std::unique_lock waiting(flight->lock);
            flight->done.wait_until(waiting, flight->until, [&] { return flight->space.has_value(); });
            return flight->space.value_or(DiskSpace { });
        };
    }
    slot = std::make_shared<Flight>();
    slot->until = until;
    auto entry = std::make_shared<FlightEntry>(mount_point);
    return [point = std::move(mount_point), flight = slot, entry] {
        auto space = statvfs_space(point);
        std::lock_guard done(flight->lock);
        flight->space = space;
        flight->done.notify_all();
        return space;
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
