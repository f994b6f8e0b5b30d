/*
 * Turns comparisons of Type ids into accept-or-refuse answers. Two nested sets drive them: the
 * native ids, and the built-in ids, which add "page" to the native ones. Guards given a Type id
 * decide from it alone; those given an object id or a definition go through the lookup first,
 * where an error ends the check and an absent object raises no refusal.
 * ensure_object_update_allowed is built from the retype and template guards, so a change to either
 * also changes what an update may do.
 */
#include "core/records/builtin_types.hpp"

namespace ombrel {
namespace {

std::unexpected<CoreError> refuse(std::string_view sentence) {
  return fail(CoreError::rule(std::string(sentence)));
}

// Refuses when the object exists and its Type is `guarded`; a missing object passes.
Status ensure_object_type_is_not(const ObjectModelLookup& lookup, std::string_view object_id,
                                 std::string_view guarded, std::string_view sentence) {
  auto type_id = lookup.object_type_id_of(object_id);
  if (!type_id) return fail(std::move(type_id.error()));
  // The first test must stay first: the outer optional is empty for a missing object, and
  // dereferencing it then would be undefined behaviour.
  if (*type_id && **type_id == guarded) return refuse(sentence);
  return {};
}

}  // namespace

bool is_built_in_type_id(std::string_view type_id) {
  return type_id == kPageTypeId || is_native_type_id(type_id);
}

bool is_native_type_id(std::string_view type_id) {
  return type_id == kWhiteboardTypeId || type_id == kTaskTypeId;
}

Status ensure_type_is_editable(std::string_view type_id) {
  if (is_built_in_type_id(type_id)) return refuse(guard_sentence::kBuiltInType);
  return {};
}

Status ensure_type_accepts_templates(std::string_view object_type_id) {
  if (is_native_type_id(object_type_id)) return refuse(guard_sentence::kNoTemplate);
  return {};
}

Status ensure_history_consultable(const ObjectModelLookup& lookup, std::string_view object_id) {
  return ensure_object_type_is_not(lookup, object_id, kWhiteboardTypeId, guard_sentence::kWhiteboardHistory);
}

Status ensure_retype_allowed(std::string_view current_type_id, std::string_view new_type_id) {
  // The current Type is examined first: whiteboard -> task reports the source.
  if (is_native_type_id(current_type_id)) return refuse(guard_sentence::kNoRetypeFrom);
  if (is_native_type_id(new_type_id)) return refuse(guard_sentence::kNoRetypeTo);
  return {};
}

Status ensure_object_update_allowed(std::string_view current_type_id, std::optional<std::string_view> new_type_id,
                                    bool makes_template) {
  // Sending the current id back is not a retype: a task saved with new_type_id "task" passes here,
  // whereas ensure_retype_allowed would refuse it with kNoRetypeFrom.
  if (new_type_id && *new_type_id != current_type_id) {
    if (auto allowed = ensure_retype_allowed(current_type_id, *new_type_id); !allowed) return allowed;
  }
  // Testing the current Type is enough: a change to a native Type has already been refused above,
  // so "page" to "user" with makes_template is judged on "page" and accepted.
  if (makes_template) return ensure_type_accepts_templates(current_type_id);
  return {};
}

Status ensure_type_accepts_properties(std::string_view type_id) {
  if (is_built_in_type_id(type_id)) return refuse(guard_sentence::kBuiltInTypeProperty);
  return {};
}

Status ensure_definition_target_accepts_properties(const ObjectModelLookup& lookup,
                                                   const PropertyDefinition& definition) {
  auto stored = lookup.find_property_definition(definition.id);
  if (!stored) return fail(std::move(stored.error()));
  // A definition that keeps its target was accepted when it got it.
  if (*stored && (*stored)->object_type_id == definition.object_type_id &&
      (*stored)->owner_object_id == definition.owner_object_id)
    return {};
  // With both targets present the Type is examined first, so its sentence wins over the owner's.
  if (definition.object_type_id) {
    if (auto accepted = ensure_type_accepts_properties(*definition.object_type_id); !accepted)
      return accepted;
  }
  if (definition.owner_object_id) {
    auto owner = lookup.find_object(*definition.owner_object_id);
    if (!owner) return fail(std::move(owner.error()));
    // Narrower than the Type check above: the "page" Type takes no property, but a single page
    // object may own one.
    if (*owner && is_native_type_id((*owner)->object_type_id))
      return refuse(guard_sentence::kNativeObjectProperty);
  }
  return {};
}

Status ensure_not_native_creation(std::string_view object_type_id) {
  if (is_native_type_id(object_type_id)) return refuse(guard_sentence::kNativeCreation);
  return {};
}

// Whiteboards pass although they are native too; the guard compares with the task id alone.
Status ensure_object_not_task(const ObjectModelLookup& lookup, std::string_view object_id) {
  return ensure_object_type_is_not(lookup, object_id, kTaskTypeId, guard_sentence::kTaskRemoval);
}

}  // namespace ombrel
