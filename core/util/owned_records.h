#pragma once

#include "core/error/result.h"

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace korvel {

// Helpers for the folders of small records that each process writes under a name beginning with
// the stem of its run ("{stem}-…"), which a later start clears up after a run that ended.

// This run's stem: "{pid}.{start}.{boot}", its process id, its start time in clock ticks since
// boot and the first 8 hex digits of the boot id. A process id alone comes back for another
// process, and in a container for every run; with the start time and the boot it names one run.
std::string own_record_stem();

// The run a record or a part name was made by.
struct RecordOwner {
    pid_t pid;
    // As written in the name: "{pid}" for names of earlier versions, else the full stem.
    std::string stem;
};

// The owner of a stem, when the stem is one: "{pid}" or "{pid}.{start}.{boot}".
std::optional<RecordOwner> read_record_stem(std::string_view stem);

// The names in `folder`, without "." and ".."; none when it cannot be read.
std::vector<std::string> names_in(std::string const& folder);

// The run a record's name belongs to, when that run has ended; none for this run's own records,
// for those of a running one and for names not of that form. A stem with a start time counts as
// running only while that process id runs with that start time in this boot.
std::optional<RecordOwner> ended_owner(std::string const& name);

// Makes `dir` with mode 0700, and its missing parents.
void make_record_dir(std::string const& dir);

// Whether a record is on disk before it is answered, or only has to outlive a kill of this run.
enum class RecordSync : bool { No, Yes };

// Writes `text` as a new record of this run in `dir` ("{stem}-{n}"), synced with its folder entry
// before it answers the record's path unless told not to. A data folder removed since start-up is
// made again. When the record cannot be written whole (the disk is full), removes what was
// written and answers the error, naming the record's file.
Result<std::string> write_own_record(std::string const& dir, std::string_view text, RecordSync sync = RecordSync::Yes);

// One record file of this run, removed when the value goes; an empty one stands for none.
class OwnedRecord {
public:
    OwnedRecord() = default;
    explicit OwnedRecord(std::string file) : m_file(std::move(file)) { }
    OwnedRecord(OwnedRecord&& other) noexcept;
    OwnedRecord& operator=(OwnedRecord&& other) noexcept;
    OwnedRecord(OwnedRecord const&) = delete;
    OwnedRecord& operator=(OwnedRecord const&) = delete;
    ~OwnedRecord();

private:
    std::string m_file;
};

// The folder of one kind of record, named once at start-up (made then); until it is named, there
// is nowhere to record.
class RecordFolder {
public:
    void set(std::string dir);
    std::string dir() const;

    // Writes `text` as a new record of this run; an empty record when no folder is named.
    Result<OwnedRecord> note(std::string_view text, RecordSync sync) const;

    // Hands every record of a run that has ended, its owner and its first `limit` bytes, to
    // `clear`, then removes it unless `clear` answers that it is to stay for a later start.
    enum class Keep : bool { No, Yes };
    void clear_ended(std::size_t limit, std::function<Keep(RecordOwner const&, std::string const&)> const& clear) const;

private:
    mutable std::mutex m_mutex;
    std::string m_dir; // Guarded by m_mutex.
};

// The file's first bytes, `limit` or a little more, without following a link at its name; empty
// when it cannot be opened.
std::string read_small_file(std::string const& path, std::size_t limit);

}
