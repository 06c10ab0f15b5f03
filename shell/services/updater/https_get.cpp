/*
 * Runs one blocking GET through libcurl and hands the body to the caller's callbacks chunk by
 * chunk. https_get sets up the handle, libcurl calls write_body for the body, and start checks the
 * status and the announced length before anything reaches the caller. The reason for a stop is
 * kept in the shared Transfer, since libcurl itself reports just a write error.
 */
#include "shell/services/updater/https_get.h"

#include "shell/services/updater/curl_library.h"

#include <memory>

namespace korvel::shell::updater {

namespace {

// Lives on https_get's stack and is reached from write_body through CURLOPT_WRITEDATA, so it must
// outlive easy_perform.
struct Transfer {
    CurlLibrary const& curl_library;
    HttpsGet const& request;
    CURL* curl;
    bool started { false };
    std::uint64_t received { 0 };
    std::optional<Failure> failure;
    long status { 0 };
};

// Does its checks once; later calls return true at once, since a false result has already ended
// the transfer.
bool start(Transfer& transfer)
{
    if (transfer.started)
        return true;
    transfer.started = true;
    transfer.curl_library.easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &transfer.status);
    if (transfer.status != 200)
        return false;
    // Stays negative when the server announces no length, and on_start then gets no value.
    curl_off_t length = -1;
    transfer.curl_library.easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0 && static_cast<std::uint64_t>(length) > transfer.request.max_bytes) {
        transfer.failure = Failure { "The download is larger than allowed." };
        return false;
    }
    if (transfer.request.on_start)
        transfer.request.on_start(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
    return true;
}

// Returning anything but the full length makes libcurl abort.
std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    auto length = size * count;
    if (!start(transfer))
        return 0;
    // The running total is needed because the announced length may be absent. With a limit of 10,
    // chunks of 6 and 6 reach 12, and the second is refused before on_chunk sees it.
    transfer.received += length;
    if (transfer.received > transfer.request.max_bytes) {
        transfer.failure = Failure { "The download is larger than allowed." };
        return 0;
    }
    if (transfer.request.on_chunk) {
        auto done = transfer.request.on_chunk(std::span<char const>(data, length));
        if (!done.ok()) {
            transfer.failure = done.failure();
            return 0;
        }
    }
    return length;
}

struct CurlCleanup {
    CurlLibrary const* library;
    void operator()(CURL* curl) const { library->easy_cleanup(curl); }
};

}

Outcome<Done> https_get(HttpsGet const& request)
{
    if (!request.url.starts_with("https://"))
        return Failure { "The address “" + request.url + "” is not HTTPS." };
    std::string unloaded;
    auto const* library = curl_library(unloaded);
    if (!library)
        return Failure { "The download could not start: " + unloaded };
    std::unique_ptr<CURL, CurlCleanup> curl(library->easy_init(), CurlCleanup { library });
    if (!curl)
        return Failure { "The download could not start." };
    Transfer transfer { *library, request, curl.get(), false, 0, std::nullopt, 0 };
    char error_text[CURL_ERROR_SIZE] = {};
    auto* handle = curl.get();
    library->easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    library->easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    library->easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    library->easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    library->easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    library->easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    library->easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.ca_file.empty())
        library->easy_setopt(handle, CURLOPT_CAINFO, request.ca_file.c_str());
    library->easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 15L);
    // Under 1 KiB/s for 30 seconds counts as a stalled connection.
    library->easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1024L);
    library->easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 30L);
    library->easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_bytes));
    // Keeps libcurl from using signals, which are unsuitable in a threaded program.
    library->easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    library->easy_setopt(handle, CURLOPT_USERAGENT, "Korvel");
    library->easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
    library->easy_setopt(handle, CURLOPT_WRITEFUNCTION, write_body);
    library->easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    auto code = library->easy_perform(handle);
    // Comes before the curl code, which would only say that writing failed.
    if (transfer.failure)
        return *transfer.failure;
    if (code == CURLE_FILESIZE_EXCEEDED)
        return Failure { "The download is larger than allowed." };
    // Still zero when no body arrived, as with an empty 404 answer.
    if (transfer.status == 0)
        library->easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &transfer.status);
    // A refused body (CURLE_WRITE_ERROR) means the status was not 200.
    if (code != CURLE_OK && code != CURLE_WRITE_ERROR)
        return Failure { error_text[0] ? std::string(error_text) : std::string(library->easy_strerror(code)) };
    if (transfer.status != 200)
        return Failure { "The server answered HTTP status " + std::to_string(transfer.status) + "." };
    // An empty body with status 200 never reaches write_body, so start runs here and on_start is
    // still called.
    if (!transfer.started && !start(transfer))
        return transfer.failure.value_or(Failure { "The download could not start." });
    return Done {};
}

}
