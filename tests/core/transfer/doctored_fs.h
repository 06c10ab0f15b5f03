/*
 * Wraps another Vfs so that tests can inject trouble while real files are being moved. Listings
 * can gain extra entries or a folder that contains itself, and opened files are wrapped in a
 * reader or writer that can fail at a chosen call. The readers and writers hold references to the
 * settings and counters of the DoctoredFs, which therefore has to outlive them. Everything else
 * goes straight to the inner file system.
 */
#pragma once

#include "core/local/local_fs.h"
#include "core/vfs/vfs.h"

#include <functional>
#include <memory>
#include <vector>

namespace korvel::transfer {

// Counts the calls of one kind across all files of a DoctoredFs; the one numbered `fail_at`
// (from 1) fails as a disk or a connection would.
struct FailAt {
    int fail_at { 0 }; // 0: none fails.
    int calls { 0 };
    // The count goes up before the comparison, so with fail_at 2 the calls give false, true,
    // false: one failure, after which calls succeed again. With fail_at 0 the first comparison is
    // already 1 against 0, so none matches.
    bool fails() { return ++calls == fail_at; }
};

inline Error injected_failure(char const* what) { return Error::other(std::string("injected ") + what + " failure"); }

// Calls the hook after every read, to act between two chunks.
class HookedReader final : public FileReader {
public:
    // The hook and the counter are kept by reference. A hook set or replaced after the file was
    // opened still takes effect, and reads from several files share one count.
    HookedReader(std::unique_ptr<FileReader> inner, std::function<void()> const& hook, FailAt& failing)
        : m_inner(std::move(inner)), m_hook(hook), m_failing(failing) { }
    Async<std::size_t> read(std::span<std::byte> buffer) override
    {
        // Checked before the inner read, so an injected failure consumes no bytes and does not run
        // the hook.
        if (m_failing.fails())
            co_return injected_failure("read");
        auto got = co_await m_inner->read(buffer);
        // Also runs when the inner read failed or returned 0 bytes at the end of the file. An
        // empty std::function must not be called, hence the check.
        if (m_hook)
            m_hook();
        co_return got;
    }

private:
    std::unique_ptr<FileReader> m_inner;
    std::function<void()> const& m_hook;
    FailAt& m_failing;
};

// Fails a chosen write before any of its bytes reach the inner writer.
class FailingWriter final : public FileWriter {
public:
    FailingWriter(std::unique_ptr<FileWriter> inner, FailAt& failing) : m_inner(std::move(inner)), m_failing(failing) { }
    Async<std::size_t> write(std::span<std::byte const> buffer) override
    {
        if (m_failing.fails())
            co_return injected_failure("write");
        co_return co_await m_inner->write(buffer);
    }
    Async<std::size_t> write_vectored(std::span<std::span<std::byte const> const> buffers) override
    {
        // Shares the counter with write, so fail_at numbers both kinds of call together, in the
        // order they are made.
        if (m_failing.fails())
            co_return injected_failure("write");
        co_return co_await m_inner->write_vectored(buffers);
    }
    // Flush and shutdown are passed on without being counted, so they can't be the call that
    // fails.
    Async<void> flush() override { return m_inner->flush(); }
    Async<void> shutdown() override { return m_inner->shutdown(); }

private:
    std::unique_ptr<FileWriter> m_inner;
    FailAt& m_failing;
};

// Another file system whose listings and reads can be doctored, as a hostile or failing server's
// could be.
class DoctoredFs final : public Vfs {
public:
    explicit DoctoredFs(std::shared_ptr<Vfs> inner = std::make_shared<LocalFs>()) : m_inner(std::move(inner)) { }

    // Appended to the listing of every folder, after the real entries, whatever the path is.
    std::vector<Entry> extra_children;
    std::function<void()> after_read;
    bool loops { false }; // Every folder holds itself once more, as a link to "." would.
    FailAt reads;
    FailAt writes;

    Async<std::vector<Entry>> list(std::string path) override
    {
        // The path is copied here, not moved, because the looping entry below needs it again.
        auto listed = co_await m_inner->list(path);
        if (!listed.is_error()) {
            for (auto const& extra : extra_children)
                listed.value().push_back(extra);
            if (loops) {
                Entry again;
                again.name = "again";
                // The entry points back at the folder being listed, so a walk that follows it gets
                // the same listing, with "again" in it, without end.
                again.path = path;
                again.kind = EntryKind::Dir;
                again.symlink = true;
                listed.value().push_back(again);
            }
        }
        co_return listed;
    }
    Async<std::unique_ptr<FileReader>> open_read(std::string path) override
    {
        auto opened = co_await m_inner->open_read(std::move(path));
        if (opened.is_error())
            co_return opened.release_error();
        co_return std::unique_ptr<FileReader>(std::make_unique<HookedReader>(opened.release_value(), after_read, reads));
    }
    Async<Entry> stat(std::string path) override { return m_inner->stat(std::move(path)); }
    Async<Stamp> stamp(std::string path) override { return m_inner->stamp(std::move(path)); }
    Async<Entry> create_dir(std::string parent, std::string name) override { return m_inner->create_dir(std::move(parent), std::move(name)); }
    Async<Entry> rename(std::string path, std::string name) override { return m_inner->rename(std::move(path), std::move(name)); }
    Async<void> remove(std::string path) override { return m_inner->remove(std::move(path)); }
    Async<std::unique_ptr<FileWriter>> write_file(std::string path) override
    {
        auto opened = co_await m_inner->write_file(std::move(path));
        if (opened.is_error())
            co_return opened.release_error();
        co_return std::unique_ptr<FileWriter>(std::make_unique<FailingWriter>(opened.release_value(), writes));
    }
    Async<std::optional<std::string>> replace_with(std::string from, std::string to) override
    {
        return m_inner->replace_with(std::move(from), std::move(to));
    }
    Async<void> discard_file(std::string path) override { return m_inner->discard_file(std::move(path)); }
    Async<std::string> real_location(std::string location) override { return m_inner->real_location(std::move(location)); }
    Async<std::vector<std::string>> real_names(std::string folder) override { return m_inner->real_names(std::move(folder)); }
    Async<void> move_to(std::string from, std::string to) override { return m_inner->move_to(std::move(from), std::move(to)); }
    Async<void> set_modified(std::string path, std::int64_t ms) override { return m_inner->set_modified(std::move(path), ms); }
    std::optional<std::string> parent(std::string_view path) const override { return m_inner->parent(path); }
    std::vector<Segment> segments(std::string_view path) const override { return m_inner->segments(path); }
    std::string join(std::string_view base, std::string_view name) const override { return m_inner->join(base, name); }

private:
    std::shared_ptr<Vfs> m_inner;
};

}
