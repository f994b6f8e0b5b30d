// Guards of the three built-in object Types: "page", "whiteboard" and "task".
//
// Each guard accepts (returns success) or refuses with a `Rule` error whose
// sentence the page shows unchanged. They compare Type ids byte for byte and
// never read `is_built_in`. The operation a guard protects calls it before
// writing anything, so a refusal changes nothing.
//
// Guards that need stored facts take an `ObjectModelLookup`: the caller binds
// its finders over its own connection; a lookup failure is returned as is.
//
// Thread safety: pure functions; a lookup runs on the caller's thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/records/object_model.hpp"

namespace ombrel {

inline constexpr std::string_view kPageTypeId = "page";
inline constexpr std::string_view kWhiteboardTypeId = "whiteboard";
inline constexpr std::string_view kTaskTypeId = "task";

// The refusal sentences, each a whole `Rule` text.
namespace guard_sentence {
inline constexpr std::string_view kBuiltInType =
    "Ce Type est intégré à Ombrel : il ne peut être ni modifié ni supprimé.";
inline constexpr std::string_view kNoTemplate = "Un whiteboard ou une tâche ne peut pas avoir de modèle.";
inline constexpr std::string_view kWhiteboardHistory =
    "L'historique d'un whiteboard n'est pas encore consultable.";
inline constexpr std::string_view kNoRetypeFrom = "Un whiteboard ou une tâche ne peut pas changer de Type.";
inline constexpr std::string_view kNoRetypeTo = "Un objet ne peut pas devenir un whiteboard ou une tâche.";
inline constexpr std::string_view kBuiltInTypeProperty =
    "Ce Type est intégré à Ombrel : il ne peut pas recevoir de propriété.";
inline constexpr std::string_view kNativeObjectProperty =
    "Un whiteboard ou une tâche ne peut pas recevoir de propriété.";
inline constexpr std::string_view kNativeCreation =
    "Un whiteboard ou une tâche se crée depuis son propre module.";
inline constexpr std::string_view kTaskRemoval =
    "Une tâche s'archive ou se supprime depuis le module projet.";
}  // namespace guard_sentence

// What the guards read of the stored object model; each finder answers no
// value for a missing row.
struct ObjectModelLookup {
  std::function<Result<std::optional<std::string>>(std::string_view object_id)> object_type_id_of;
  std::function<Result<std::optional<Object>>(std::string_view object_id)> find_object;
  std::function<Result<std::optional<PropertyDefinition>>(std::string_view definition_id)>
      find_property_definition;
};

bool is_built_in_type_id(std::string_view type_id);
// "whiteboard" or "task": Types whose objects belong to their own module.
bool is_native_type_id(std::string_view type_id);

Status ensure_type_is_editable(std::string_view type_id);
Status ensure_type_accepts_templates(std::string_view object_type_id);
Status ensure_history_consultable(const ObjectModelLookup& lookup, std::string_view object_id);
Status ensure_retype_allowed(std::string_view current_type_id, std::string_view new_type_id);
// An update of a stored object of Type `current_type_id`: a change of Type
// (`new_type_id` when given and different) by `ensure_retype_allowed`, and
// its making a template by `ensure_type_accepts_templates`.
Status ensure_object_update_allowed(std::string_view current_type_id, std::optional<std::string_view> new_type_id,
                                    bool makes_template);
Status ensure_type_accepts_properties(std::string_view type_id);
Status ensure_definition_target_accepts_properties(const ObjectModelLookup& lookup,
                                                   const PropertyDefinition& definition);
Status ensure_not_native_creation(std::string_view object_type_id);
Status ensure_object_not_task(const ObjectModelLookup& lookup, std::string_view object_id);

}  // namespace ombrel
