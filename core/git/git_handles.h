#pragma once

#include <git2.h>

#include <memory>

namespace korvel::git {

template<typename T, void (*Free)(T*)>
struct GitDeleter {
    void operator()(T* handle) const { Free(handle); }
};

using RepositoryHandle = std::unique_ptr<git_repository, GitDeleter<git_repository, git_repository_free>>;
using ReferenceHandle = std::unique_ptr<git_reference, GitDeleter<git_reference, git_reference_free>>;
using StatusListHandle = std::unique_ptr<git_status_list, GitDeleter<git_status_list, git_status_list_free>>;

// git_libgit2_init once for the process; the library stays up until it exits.
void ensure_libgit2();

}
