// A disk that has stopped answering, as a network share whose server went away does, for the
// tests: a FUSE file system whose root answers (so its mount point can be seen and listed) and
// whose every other call never comes back: opening, listing or asking for the details of what it
// holds, reading, and its free space. Its root holds a folder "folder" (with "inside.txt" in it),
// a file "notes.txt" and an image "image.png".
//
//   korvel_frozen_disk MOUNT_POINT
//
// Mounts the file system, prints "ready" once mounted and "held OPERATION" for each call it leaves
// unanswered, and serves until SIGTERM or SIGINT; then it unmounts, and every call still waiting
// fails with "Software caused connection abort".

#define FUSE_USE_VERSION 35
#include <fuse3/fuse_lowlevel.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

struct Item {
    char const* name;
    fuse_ino_t inode;
    mode_t mode;
};

constexpr Item items[] = {
    { "folder", 2, S_IFDIR | 0755 },
    { "notes.txt", 3, S_IFREG | 0644 },
    { "image.png", 4, S_IFREG | 0644 },
};

struct stat attributes(fuse_ino_t inode, mode_t mode)
{
    struct stat status { };
    status.st_ino = inode;
    status.st_mode = mode;
    status.st_nlink = S_ISDIR(mode) ? 2 : 1;
    status.st_size = S_ISDIR(mode) ? 0 : 6;
    return status;
}

void lookup(fuse_req_t request, fuse_ino_t parent, char const* name)
{
    if (parent != FUSE_ROOT_ID) {
        fuse_reply_err(request, ENOENT);
        return;
    }
    for (auto const& item : items) {
        if (std::string_view(name) != item.name)
            continue;
        fuse_entry_param entry { };
        entry.ino = item.inode;
        entry.attr = attributes(item.inode, item.mode);
        // Nothing kept: every later look at the item asks the file system, which never answers.
        entry.attr_timeout = 0;
        entry.entry_timeout = 0;
        fuse_reply_entry(request, &entry);
        return;
    }
    fuse_reply_err(request, ENOENT);
}

void hold(char const* operation)
{
    std::printf("held %s\n", operation);
    std::fflush(stdout);
}

// The root's own calls answer; all others are left unanswered, for good.
void getattr(fuse_req_t request, fuse_ino_t inode, fuse_file_info*)
{
    if (inode != FUSE_ROOT_ID)
        return hold("getattr");
    auto status = attributes(FUSE_ROOT_ID, S_IFDIR | 0755);
    fuse_reply_attr(request, &status, 0);
}

void opendir(fuse_req_t request, fuse_ino_t inode, fuse_file_info* file)
{
    if (inode != FUSE_ROOT_ID)
        return hold("opendir");
    fuse_reply_open(request, file);
}

void readdir(fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset, fuse_file_info*)
{
    if (inode != FUSE_ROOT_ID)
        return hold("readdir");
    char buffer[4096];
    std::size_t used = 0;
    off_t index = 0;
    auto add = [&](char const* name, fuse_ino_t item, mode_t mode) {
        ++index;
        if (index <= offset)
            return;
        auto status = attributes(item, mode);
        auto room = std::min(size, sizeof buffer) - used;
        auto needed = fuse_add_direntry(request, buffer + used, room, name, &status, index);
        if (needed <= room)
            used += needed;
    };
    add(".", FUSE_ROOT_ID, S_IFDIR | 0755);
    add("..", FUSE_ROOT_ID, S_IFDIR | 0755);
    for (auto const& item : items)
        add(item.name, item.inode, item.mode);
    fuse_reply_buf(request, buffer, used);
}

void releasedir(fuse_req_t request, fuse_ino_t, fuse_file_info*)
{
    fuse_reply_err(request, 0);
}

void forget(fuse_req_t request, fuse_ino_t, uint64_t)
{
    fuse_reply_none(request);
}

void never_open(fuse_req_t, fuse_ino_t, fuse_file_info*) { hold("open"); }
void never_statfs(fuse_req_t, fuse_ino_t) { hold("statfs"); }
void never_read(fuse_req_t, fuse_ino_t, size_t, off_t, fuse_file_info*) { hold("read"); }
void never_access(fuse_req_t, fuse_ino_t, int) { hold("access"); }
void never_getxattr(fuse_req_t, fuse_ino_t, char const*, size_t) { hold("getxattr"); }
void never_listxattr(fuse_req_t, fuse_ino_t, size_t) { hold("listxattr"); }
void never_readlink(fuse_req_t, fuse_ino_t) { hold("readlink"); }

}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: korvel_frozen_disk MOUNT_POINT\n");
        return 2;
    }
    fuse_lowlevel_ops operations { };
    operations.lookup = lookup;
    operations.forget = forget;
    operations.getattr = getattr;
    operations.opendir = opendir;
    operations.readdir = readdir;
    operations.releasedir = releasedir;
    operations.open = never_open;
    operations.read = never_read;
    operations.statfs = never_statfs;
    operations.access = never_access;
    operations.getxattr = never_getxattr;
    operations.listxattr = never_listxattr;
    operations.readlink = never_readlink;

    char program[] = "korvel_frozen_disk";
    char option[] = "-o";
    char options[] = "fsname=frozen,subtype=frozen";
    char* arguments[] = { program, option, options, nullptr };
    fuse_args args = FUSE_ARGS_INIT(3, arguments);
    auto* session = fuse_session_new(&args, &operations, sizeof operations, nullptr);
    if (!session)
        return 1;
    int status = 1;
    if (fuse_set_signal_handlers(session) == 0) {
        if (fuse_session_mount(session, argv[1]) == 0) {
            std::printf("ready\n");
            std::fflush(stdout);
            status = fuse_session_loop(session) == 0 ? 0 : 1;
            fuse_session_unmount(session);
        }
        fuse_remove_signal_handlers(session);
    }
    fuse_session_destroy(session);
    return status;
}
