// The JSON form of the local user's profile, as `get_profile` returns it and
// `save_profile` takes it: `id`, `name`, `email`, `avatar`, `color` in this
// order, null for an absent e-mail or avatar; read from an object or a
// five-element array.
//
// Thread safety: constant data.
#pragma once

#include <type_traits>

#include "core/app_db.hpp"
#include "json/record.hpp"

namespace ombrel {

constexpr auto describe(std::type_identity<UserProfile>) {
  using P = UserProfile;
  return json::record("UserProfile", json::field("id", &P::id), json::field("name", &P::name),
                      json::field("email", &P::email), json::field("avatar", &P::avatar),
                      json::field("color", &P::color));
}

}  // namespace ombrel
