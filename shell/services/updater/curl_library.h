#pragma once

#include <curl/curl.h>

#include <string>

namespace korvel::shell::updater {

// libcurl, loaded at the first download rather than with the program: it and the thirty-odd
// libraries it needs cost every start some 9 ms of loading, during which no code of the program
// can yet hold SIGTERM back from its default action.
struct CurlLibrary {
    decltype(&curl_global_init) global_init;
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_perform) easy_perform;
    decltype(&curl_easy_getinfo) easy_getinfo;
    decltype(&curl_easy_strerror) easy_strerror;
    decltype(&curl_easy_cleanup) easy_cleanup;
};

// The library, loaded and set up once for the process; null with the loader's reason in `error`.
CurlLibrary const* curl_library(std::string& error);

}
