#include "core/rename/batch_run.h"

#include "core/entry/metadata.h"
#include "core/local/local_path.h"
#include "core/rename/batch_holder.h"
#include "core/rename/batch_paths.h"
#include "core/rename/rename_journal.h"
#include "core/util/utf8.h"

#include <cerrno>
#include <unistd.h>
#include <unordered_map>

namespace korvel::rename {

namespace {

// Past this many taken names something is wrong with the folder; stop instead of looping.
constexpr std::uint64_t most_temporary_attempts = 100000;

bool exists(std::string const& path)
{
    return !read_metadata(path, FollowLinks::No).is_error();
}

std::string quoted(std::string_view path)
{
    return "\u201C" + lossy_utf8(path) + "\u201D";
}

std::string temporary_base(std::size_t position)
{
    return ".korvel-rename-" + std::to_string(::getpid()) + "-" + std::to_string(position);
}

// The first free temporary name beside `source`: the base, then the base with "-1", "-2"…
Result<std::string> free_temporary(std::string const& source, std::size_t position)
{
    auto folder = *item_folder(source);
    auto base = temporary_base(position);
    std::string temporary;
    for (std::uint64_t attempt = 0; attempt < most_temporary_attempts; ++attempt) {
        temporary = local_join(folder, attempt == 0 ? base : base + "-" + std::to_string(attempt));
        if (!exists(temporary))
            return temporary;
    }
    return Error::already_exists(temporary);
}

// One rename done, kept so that a failure can undo it.
struct Step {
    bool exchange;
    std::string from;
    std::string to;
};

// Carries out a plan, one rename at a time, and undoes it all when a rename fails.
class Batch {
public:
    Batch(BatchPlan plan, BatchMoves const& moves) : m_plan(std::move(plan)), m_moves(moves)
    {
        for (auto const& item : m_plan.items)
            m_where.push_back(item.source);
    }

    Result<void> run()
    {
        // Rings that cannot be closed without a third name need their journal before anything moves.
        for (auto const& unit : m_plan.units) {
            bool needs_journal = unit.kind == BatchUnit::Kind::CaseChange
                || (unit.kind == BatchUnit::Kind::Ring && unit.items.size() > 2);
            if (needs_journal) {
                TRY(ensure_journal());
                break;
            }
        }
        for (auto const& unit : m_plan.units) {
            Result<void> done = { };
            switch (unit.kind) {
            case BatchUnit::Kind::Unchanged:
                break;
            case BatchUnit::Kind::Move:
                done = move_to_target(unit.items[0], m_plan.items[unit.items[0]].source);
                break;
            case BatchUnit::Kind::CaseChange:
                done = through_temporary(unit);
                break;
            case BatchUnit::Kind::Ring:
                done = close_ring(unit);
                break;
            }
            if (done.is_error())
                return roll_back(done.release_error());
        }
        return { };
    }

private:
    // Writes the journal of every ring of the batch, once, before the first rename that needs it.
    Result<void> ensure_journal()
    {
        if (m_journal_written)
            return { };
        std::vector<JournalRing> rings;
        for (std::size_t u = 0; u < m_plan.units.size(); ++u) {
            auto const& unit = m_plan.units[u];
            if (unit.kind != BatchUnit::Kind::Ring && unit.kind != BatchUnit::Kind::CaseChange)
                continue;
            auto const& first = m_plan.items[unit.items[0]];
            JournalRing ring { TRY(free_temporary(first.source, unit.items[0])), { } };
            for (auto item : unit.items)
                ring.items.push_back(m_plan.items[item]);
            m_temporaries.emplace(u, ring.temporary);
            rings.push_back(std::move(ring));
        }
        m_journal = TRY(RenameJournal::write(rings));
        m_journal_written = true;
        return { };
    }

    std::string const& temporary_of(BatchUnit const& unit) const
    {
        return m_temporaries.at(static_cast<std::size_t>(&unit - m_plan.units.data()));
    }

    Result<void> move_item(std::size_t item, std::string const& from, std::string const& to)
    {
        int error = m_moves.move(from, to);
        if (error == EEXIST && to == m_plan.items[item].target) {
            FolderNames names;
            return Error::already_exists(listed_holder(to, names));
        }
        if (error != 0)
            return error_from_io(m_plan.items[item].source, error);
        m_steps.push_back({ false, from, to });
        m_where[item] = to;
        return { };
    }

    Result<void> move_to_target(std::size_t item, std::string const& from)
    {
        return move_item(item, from, m_plan.items[item].target);
    }

    // Where names cannot be swapped, and for a change of letter case: the first item steps aside
    // to its temporary name, the others move one by one onto the name just freed, the last
    // first, and the first item takes its target.
    Result<void> through_temporary(BatchUnit const& unit)
    {
        TRY(ensure_journal());
        auto const& temporary = temporary_of(unit);
        auto const& items = unit.items;
        TRY(move_item(items[0], m_plan.items[items[0]].source, temporary));
        for (auto i = items.size() - 1; i > 0; --i)
            TRY(move_to_target(items[i], m_plan.items[items[i]].source));
        return move_to_target(items[0], temporary);
    }

    // Swaps the first name with each of the others in turn: each swap puts one item under its
    // new name, and the last one puts two.
    Result<void> close_ring(BatchUnit const& unit)
    {
        if (m_no_exchange)
            return through_temporary(unit);
        auto const& items = unit.items;
        auto const& hub = m_plan.items[items[0]].source;
        for (std::size_t i = 1; i < items.size(); ++i) {
            auto const& other = m_plan.items[items[i]].source;
            int error = m_moves.exchange(hub, other);
            if ((error == EINVAL || error == ENOSYS) && i == 1) {
                m_no_exchange = true;
                return through_temporary(unit);
            }
            if (error != 0)
                return error_from_io(m_plan.items[items[i - 1]].source, error);
            m_steps.push_back({ true, hub, other });
            m_where[items[i - 1]] = other;
            m_where[items[i]] = hub;
        }
        return { };
    }

    // Undoes every rename done, last first. An item that cannot be put back is named in the
    // answer, with where it now is.
    Error roll_back(Error cause)
    {
        // Followed by name, since a step that could not be undone leaves the earlier ones
        // working on names that hold other items than they did.
        std::unordered_map<std::string, std::size_t> occupant;
        occupant.reserve(m_where.size());
        for (std::size_t i = 0; i < m_where.size(); ++i)
            occupant[m_where[i]] = i;
        for (auto step = m_steps.rbegin(); step != m_steps.rend(); ++step) {
            if (step->exchange) {
                if (m_moves.exchange(step->from, step->to) != 0)
                    continue;
                auto at_from = occupant.extract(step->from);
                auto at_to = occupant.extract(step->to);
                if (!at_from.empty())
                    occupant[step->to] = at_from.mapped();
                if (!at_to.empty())
                    occupant[step->from] = at_to.mapped();
            } else {
                if (m_moves.move(step->to, step->from) != 0)
                    continue;
                if (auto moved = occupant.extract(step->to); !moved.empty())
                    occupant[step->from] = moved.mapped();
            }
        }
        for (auto const& [name, item] : occupant)
            m_where[item] = name;
        std::string stranded;
        for (auto i = m_plan.items.size(); i > 0; --i) {
            auto const& item = m_plan.items[i - 1];
            if (m_where[i - 1] != item.source)
                stranded += "; " + quoted(item.source) + " could not be put back and is now " + quoted(m_where[i - 1]);
        }
        if (stranded.empty())
            return cause;
        return Error::other(cause.message() + stranded);
    }

    BatchPlan m_plan;
    BatchMoves const& m_moves;
    std::vector<std::string> m_where; // Where each item is now.
    std::vector<Step> m_steps;
    std::unordered_map<std::size_t, std::string> m_temporaries; // By unit.
    RenameJournal m_journal;
    bool m_journal_written { false };
    bool m_no_exchange { false };
};

}

Result<void> run_batch(BatchPlan plan, BatchMoves const& moves)
{
    Batch batch(std::move(plan), moves);
    return batch.run();
}

}
