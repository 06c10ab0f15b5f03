/*
 * Turns ssh host entries into a JSON array with one object per host, in the order given. Strings
 * pass through lossy_utf8 first, because nlohmann's dump throws by default on bytes that are not
 * UTF-8.
 */
#include "app/remote/ssh_hosts_json.h"

#include "core/util/utf8.h"

namespace korvel {

namespace {

using Json = nlohmann::ordered_json;

// Values come from files that read as UTF-8 and from HOME; only the latter may hold other bytes.
Json text(std::string const& value)
{
    return lossy_utf8(value);
}

Json optional_text(std::optional<std::string> const& value)
{
    // An absent value becomes null instead of a missing key, so each host has the same seven keys.
    return value ? text(*value) : Json(nullptr);
}

}

Json ssh_hosts_to_json(std::vector<ssh_config::HostConfig> const& hosts)
{
    Json list = Json::array();
    for (auto const& host : hosts) {
        // Made an array explicitly: a host without identity files gives [], where a default Json
        // would give null.
        Json files = Json::array();
        for (auto const& file : host.identity_files)
            files.push_back(text(file));
        list.push_back(Json { { "alias", text(host.alias) }, { "hostName", text(host.host_name) },
            { "user", optional_text(host.user) }, { "port", host.port }, { "identityFiles", std::move(files) },
            { "identitiesOnly", host.identities_only }, { "proxyJump", optional_text(host.proxy_jump) } });
    }
    return list;
}

}
