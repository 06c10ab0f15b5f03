/*
 * Queues texts for a page and merges notices that would only repeat or outdate one another. push()
 * asks notice_of() how to treat a text and under which key; m_waiting then tells whether a text
 * with that key is still queued. Items are numbered one after another and leave only at the front,
 * which keeps m_waiting and m_items in step.
 */
#include "shell/hosts/outgoing_queue.h"

#include <string_view>

namespace korvel::shell {

namespace {

enum class Policy { Keep, DropRepeat, Replace };

struct Notice {
    Policy policy { Policy::Keep };
    std::string key;
};

// Events are written {"event":NAME,"payload":VALUE}, in that order.
Notice notice_of(std::string const& text)
{
    std::string_view view(text);
    for (std::string_view name : { "dir-changed", "volumes-changed", "servers-changed" }) {
        auto prefix = std::string("{\"event\":\"") + std::string(name) + "\",";
        if (view.starts_with(prefix))
            return { Policy::DropRepeat, text };
    }
    constexpr std::string_view progress = "{\"event\":\"job-progress\",\"payload\":{\"id\":";
    // With no current item, a report is a job's first (its totals) or its last: never merged.
    constexpr std::string_view between_items = "\"current\":null}}}";
    if (view.starts_with(progress) && !view.ends_with(between_items)) {
        // The key runs through the job's id and stops at the comma, so jobs 1 and 12 have
        // different keys.
        auto end = progress.size();
        while (end < view.size() && view[end] >= '0' && view[end] <= '9')
            ++end;
        if (end > progress.size() && end < view.size() && view[end] == ',')
            return { Policy::Replace, std::string(view.substr(0, end)) };
    }
    return { };
}

}

void OutgoingQueue::push(std::string text)
{
    auto notice = notice_of(text);
    if (notice.policy != Policy::Keep) {
        if (auto waiting = m_waiting.find(notice.key); waiting != m_waiting.end()) {
            if (notice.policy == Policy::DropRepeat)
                return;
            // Numbers have no gaps, so the distance from the front is the index: front 7 and
            // waiting 9 give item 2. The new text keeps the old one's place in the queue.
            auto& item = m_items[waiting->second - m_items.front().number];
            m_bytes += text.size();
            m_bytes -= item.text.size();
            item.text = std::move(text);
            return;
        }
        m_waiting[notice.key] = m_next;
    }
    m_bytes += text.size();
    m_items.push_back({ m_next++, std::move(notice.key), std::move(text) });
}

std::string OutgoingQueue::take_front()
{
    auto item = std::move(m_items.front());
    m_items.pop_front();
    // Once taken, the text no longer waits, so the next notice with this key is queued anew.
    if (!item.key.empty())
        m_waiting.erase(item.key);
    m_bytes -= item.text.size();
    return std::move(item.text);
}

std::vector<std::string> OutgoingQueue::take_all()
{
    std::vector<std::string> texts;
    texts.reserve(m_items.size());
    while (!empty())
        texts.push_back(take_front());
    return texts;
}

void OutgoingQueue::clear()
{
    m_items.clear();
    m_waiting.clear();
    m_bytes = 0;
}

}
