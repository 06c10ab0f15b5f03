/*
 * Builds the JSON answers that describe favorites, volumes and disk space. Both functions copy
 * fields from the core's structs in the order given and pass each size through one helper, so an
 * unknown size looks the same in either answer.
 */
#include "app/watch/places_json.h"

namespace korvel {

namespace {

// An unknown size is null, never 0: zero free space would be a wrong answer.
Json size_or_null(std::optional<std::uint64_t> const& bytes)
{
    // Tests whether a size is present, not its value: a full disk with 0 bytes available is sent
    // as 0.
    return bytes ? Json(*bytes) : Json(nullptr);
}

}

Json places_to_json(std::vector<places::Favorite> const& favorites, std::vector<places::Volume> const& volumes)
{
    // Made an array at once, so that having no favorites gives an empty list.
    Json favorite_list = Json::array();
    for (auto const& favorite : favorites) {
        Json item = Json::object();
        item["id"] = favorite.id;
        item["name"] = favorite.name;
        item["path"] = favorite.path;
        favorite_list.push_back(std::move(item));
    }
    Json volume_list = Json::array();
    for (auto const& volume : volumes) {
        Json item = Json::object();
        item["name"] = volume.name;
        item["path"] = volume.path;
        item["total"] = size_or_null(volume.total);
        item["available"] = size_or_null(volume.available);
        item["removable"] = volume.removable;
        item["ejectable"] = volume.ejectable;
        volume_list.push_back(std::move(item));
    }
    Json answer = Json::object();
    answer["favorites"] = std::move(favorite_list);
    answer["volumes"] = std::move(volume_list);
    return answer;
}

Json disk_space_to_json(places::DiskSpace const& space)
{
    Json answer = Json::object();
    answer["total"] = size_or_null(space.total);
    answer["available"] = size_or_null(space.available);
    return answer;
}

}
