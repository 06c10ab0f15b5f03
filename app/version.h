/*
 * Holds the product's name, version and bundle identifier as compile-time constants.
 */
#pragma once

namespace korvel {

inline constexpr char const* product_name = "Korvel";
inline constexpr char const* product_version = "0.1.1";
inline constexpr char const* bundle_identifier = "dev.korvel.files";

}
