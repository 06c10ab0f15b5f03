#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace korvel::shell {

// The texts a page has not been handed yet, in order. What the page has not read is bounded by
// what it asked for, plus at most one waiting copy of each notice: a "dir-changed",
// "volumes-changed" or "servers-changed" event equal to one still waiting is not queued again
// (the page reloads when it reads the first, which is after the second change), and a newer
// "job-progress" of a job takes the place of that job's progress still waiting. A job's first
// and last reports (those with no current item) are always kept.
class OutgoingQueue {
public:
    void push(std::string text);
    bool empty() const { return m_items.empty(); }
    std::size_t size() const { return m_items.size(); }
    std::size_t bytes() const { return m_bytes; }
    // Removes and answers the oldest text; the queue must not be empty.
    std::string take_front();
    // Removes and answers every text, oldest first.
    std::vector<std::string> take_all();
    void clear();

private:
    struct Item {
        std::uint64_t number;
        std::string key; // Empty for a text that is always kept.
        std::string text;
    };
    std::deque<Item> m_items;
    std::map<std::string, std::uint64_t> m_waiting; // Notice key to the number of its waiting text.
    std::uint64_t m_next { 0 };
    std::size_t m_bytes { 0 };
};

}
