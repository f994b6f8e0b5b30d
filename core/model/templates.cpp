/*
 * Copies what one object holds onto another, in both directions between objects and templates.
 * Filling an object reads both sides and adds only what the object lacks, which is why a second
 * run with the same template adds nothing. Saving an object as a template creates a new object
 * first and then copies everything into it. In both, local definitions are duplicated under new
 * ids, and the values and relations held under them are moved to those ids. Each operation runs in
 * one transaction scope, inside which the tag calls open their own, so scopes must be able to
 * nest.
 */
#include "core/model/templates.hpp"

#include <map>
#include <set>

#include "core/base/uuid.hpp"
#include "core/model/object_types.hpp"
#include "core/model/objects.hpp"
#include "core/model/properties.hpp"
#include "core/model/property_values.hpp"
#include "core/model/tags.hpp"
#include "core/query/objects.hpp"
#include "core/query/properties.hpp"
#include "core/query/tags.hpp"

namespace ombrel {

namespace {

constexpr std::string_view kNoTemplate = "Un whiteboard ou une tâche ne peut pas avoir de modèle.";

bool is_task_or_whiteboard(std::string_view type_id) { return type_id == "task" || type_id == "whiteboard"; }

// The pointer refers into the vector passed in and holds only while that vector is alive and
// unchanged. It is null when the definition has no value.
const PropertyValue* value_under(const std::vector<PropertyValue>& values, std::string_view definition_id) {
  for (const auto& v : values)
    if (v.property_definition_id == definition_id) return &v;
  return nullptr;
}

// Keeps the name, kinds and other settings but ties the definition to one object: a new id, no
// Type, and the given owner. Without the new id, the upsert that follows would act on the source's
// own row.
PropertyDefinition local_copy(const PropertyDefinition& source, std::string_view owner_id) {
  PropertyDefinition copy = source;
  copy.id = new_uuid_v4();
  copy.object_type_id.reset();
  copy.owner_object_id = std::string(owner_id);
  return copy;
}

// Opening an object stores the empty client's first reply: a state of no
// struct and no deletion, two zero bytes. Such a log holds no content.
bool is_blank_state(const std::optional<db::Bytes>& state) {
  // The size is tested before the bytes are read. {0, 0} is blank, while {1, 1, 5, 0, 0} counts as
  // content although it ends in two zeros.
  return !state || (state->size() == 2 && (*state)[0] == 0 && (*state)[1] == 0);
}

}  // namespace

// Despite its name it searches nothing: it builds the error for a template that cannot be read
// back after its creation.
CoreError find_created_template(std::string_view template_id) {
  return make_subject_error(template_id, "modèle tout juste créé introuvable");
}

Result<ApplyTemplateResult> instantiate_template(db::Connection& conn, const TemplateContent& content,
                                                 std::string_view template_id, std::string_view object_id,
                                                 const ChangeStamp* stamp) {
  auto tmpl = find_object(conn, template_id);
  if (!tmpl) return fail(tmpl.error());
  if (!*tmpl) return fail(make_subject_error(template_id, "modèle introuvable"));
  auto object = find_object(conn, object_id);
  if (!object) return fail(object.error());
  if (!*object) return fail(make_subject_error(object_id, "objet introuvable"));
  // Testing the object alone is enough: a template that is a task or whiteboard then differs in
  // Type from the object and is refused by the next check.
  if (is_task_or_whiteboard((*object)->object_type_id)) return fail(CoreError::rule(std::string(kNoTemplate)));
  if ((*tmpl)->object_type_id != (*object)->object_type_id)
    return fail(make_subject_error((*object)->name, "ce modèle ne s'applique pas au Type de cet objet"));

  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  ApplyTemplateResult result;

  // Values of the Type's definitions.
  auto tdefs = list_object_property_definitions(conn, template_id);
  if (!tdefs) return fail(tdefs.error());
  std::set<std::string, std::less<>> type_defs;
  // The list mixes the Type's definitions with the template's local ones. Those with a Type id are
  // shared by both objects, so their values can be copied under the same definition id.
  for (const auto& d : *tdefs)
    if (d.object_type_id) type_defs.insert(d.id);
  auto own_values = list_property_values_of_object(conn, object_id);
  if (!own_values) return fail(own_values.error());
  std::set<std::string, std::less<>> has_value;
  for (const auto& v : *own_values) has_value.insert(v.property_definition_id);
  auto tvalues = list_property_values_of_object(conn, template_id);
  if (!tvalues) return fail(tvalues.error());
  for (const auto& v : *tvalues) {
    // Values under local definitions are left for the next step, because they need the id of the
    // object's copy.
    if (!type_defs.contains(v.property_definition_id) || has_value.contains(v.property_definition_id)) continue;
    if (auto w = set_property_value_row(conn, object_id, v.property_definition_id, v.value, stamp); !w)
      return fail(w.error());
    ++result.properties_added;
  }

  // Local definitions, each with the template's value. The template's
  // definition id maps to the object's copy so that relations held under it
  // follow the copy rather than hang on the template's definition.
  auto own_locals = list_local_property_definitions(conn, object_id);
  if (!own_locals) return fail(own_locals.error());
  std::set<std::string, std::less<>> local_names;
  for (const auto& d : *own_locals) local_names.insert(d.name);
  std::map<std::string, std::string, std::less<>> copied_local;  // template definition → object's copy
  std::set<std::string, std::less<>> template_locals;
  for (const auto& d : *tdefs) {
    if (d.owner_object_id != std::optional<std::string>(std::string(template_id))) continue;
    // Noted before the name test, so that a local definition which is not copied is still known as
    // local when its relations are handled below.
    template_locals.insert(d.id);
    // Names are compared exactly: an object with a local "statut" still receives the template's
    // "Statut".
    if (local_names.contains(d.name)) continue;
    auto copy = local_copy(d, object_id);
    // The definition is written before the value that refers to its new id.
    if (auto w = upsert_property_definition_row(conn, copy); !w) return fail(w.error());
    if (const auto* v = value_under(*tvalues, d.id)) {
      if (auto w = set_property_value_row(conn, object_id, copy.id, v->value, stamp); !w) return fail(w.error());
    }
    copied_local.emplace(d.id, copy.id);
    // Counts the definition itself, whether or not a value came with it.
    ++result.properties_added;
  }

  // Relations, grouped by definition; those under the template's own local
  // definitions go to the object's copy, or are left out without one.
  auto own_relations = list_relation_values_of_object(conn, object_id);
  if (!own_relations) return fail(own_relations.error());
  std::set<std::string, std::less<>> has_relations;
  for (const auto& r : *own_relations) has_relations.insert(r.property_definition_id);
  auto trelations = list_relation_values_of_object(conn, template_id);
  if (!trelations) return fail(trelations.error());
  std::map<std::string, std::vector<RelationValue>, std::less<>> groups;
  for (const auto& r : *trelations) groups[r.property_definition_id].push_back(r);
  // Starts from the object's own relations because the call below replaces the object's rows with
  // this list, and anything left out would be lost.
  std::vector<RelationValue> merged = *own_relations;
  for (const auto& [definition_id, group] : groups) {
    std::string target_definition = definition_id;
    if (template_locals.contains(definition_id)) {
      auto copy = copied_local.find(definition_id);
      // The object already had a local definition of that name, so no copy was made and these
      // relations have nowhere to go.
      if (copy == copied_local.end()) continue;
      target_definition = copy->second;
    }
    // The choice is made per definition: one relation already held under it keeps out the
    // template's whole group, even for other targets. A fresh copy holds none, so its group goes
    // in.
    if (has_relations.contains(target_definition)) continue;
    for (const auto& r : group) {
      // The target and position are kept; only the owner and, for local definitions, the
      // definition id change.
      RelationValue c = r;
      c.object_id = std::string(object_id);
      c.property_definition_id = target_definition;
      merged.push_back(std::move(c));
      ++result.relations_added;
    }
  }
  // With nothing to add, the object's rows are left untouched.
  if (result.relations_added > 0) {
    if (auto w = replace_relation_value_rows(conn, object_id, merged, stamp); !w) return fail(w.error());
  }

  // Tags.
  auto own_tags = list_tags_of_object(conn, object_id);
  if (!own_tags) return fail(own_tags.error());
  std::set<std::string, std::less<>> tag_ids;
  for (const auto& t : *own_tags) tag_ids.insert(t.id);
  auto ttags = list_tags_of_object(conn, template_id);
  if (!ttags) return fail(ttags.error());
  for (const auto& t : *ttags) {
    // attach_tag_to_object would accept a tag already linked, but the test keeps tags_added to the
    // links that are new.
    if (tag_ids.contains(t.id)) continue;
    if (auto w = attach_tag_to_object(conn, object_id, t.id, stamp); !w) return fail(w.error());
    ++result.tags_added;
  }

  // Content: the template's merged state as one update, never its log,
  // into a document nobody wrote in yet.
  auto own_state = content.load(conn, object_id);
  if (!own_state) return fail(own_state.error());
  if (is_blank_state(*own_state)) {
    auto state = content.load(conn, template_id);
    if (!state) return fail(state.error());
    // A template without content leaves the object's document as it is and content_applied false.
    if (*state) {
      if (auto w = content.append(conn, object_id, **state); !w) return fail(w.error());
      if (stamp) {
        // The update is appended without an author, so the modification is put on the object
        // separately. The stamp is in milliseconds and the object's time in seconds: 1999 becomes
        // 1.
        if (auto w = stamp_object_modification(conn, object_id, stamp->changed_at_ms / 1000, stamp->changed_by); !w)
          return fail(w.error());
      }
      result.content_applied = true;
    }
  }
  if (auto c = scope->commit(); !c) return fail(c.error());
  return result;
}

Result<Object> save_object_as_template_copy(db::Connection& conn, const TemplateContent& content,
                                            std::string_view source_id, std::string_view name,
                                            const ChangeStamp* stamp) {
  auto source = find_object(conn, source_id);
  if (!source) return fail(source.error());
  if (!*source) return fail(make_subject_error(source_id, "objet source introuvable"));
  if (is_task_or_whiteboard((*source)->object_type_id)) return fail(CoreError::rule(std::string(kNoTemplate)));
  const Object& src = **source;

  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  // The name is taken exactly as given, without trimming. The Type, icon and creator come from the
  // source.
  auto made = create_object_with_baseline(conn, NewObject{src.object_type_id, std::string(name), src.icon,
                                                          src.created_by});
  if (!made) return fail(made.error());
  const std::string id = made->id;
  ObjectUpdate update;
  update.is_template = true;
  // The template targets the source's own Type, the same Type instantiate_template requires of the
  // objects it fills.
  update.template_target_type_id = Settable<std::string>::of(src.object_type_id);
  if (auto w = update_object_fields(conn, id, update, stamp); !w) return fail(w.error());

  auto values = list_property_values_of_object(conn, source_id);
  if (!values) return fail(values.error());
  auto defs = list_object_property_definitions(conn, source_id);
  if (!defs) return fail(defs.error());
  std::set<std::string, std::less<>> type_defs;
  for (const auto& d : *defs)
    if (d.object_type_id) type_defs.insert(d.id);
  std::vector<PropertyValue> kept;
  for (const auto& v : *values) {
    // Values under the source's local definitions are held back until those definitions have their
    // copies.
    if (!type_defs.contains(v.property_definition_id)) continue;
    PropertyValue c = v;
    c.object_id = id;
    kept.push_back(std::move(c));
  }
  // Runs before the loop over local definitions, since replacing the object's values afterwards
  // would remove the ones set there.
  if (auto w = replace_property_value_rows(conn, id, kept, stamp); !w) return fail(w.error());
  auto relations = list_relation_values_of_object(conn, source_id);
  if (!relations) return fail(relations.error());
  // Collects the relations of both kinds of definition so that they are written in a single
  // replacement, once the copied definitions exist.
  std::vector<RelationValue> kept_relations;
  for (const auto& r : *relations) {
    if (!type_defs.contains(r.property_definition_id)) continue;
    RelationValue c = r;
    c.object_id = id;
    kept_relations.push_back(std::move(c));
  }
  for (const auto& d : *defs) {
    // Each local definition is copied without a name test, because the new object starts with none
    // of its own.
    if (d.owner_object_id != std::optional<std::string>(std::string(source_id))) continue;
    auto copy = local_copy(d, id);
    if (auto w = upsert_property_definition_row(conn, copy); !w) return fail(w.error());
    if (const auto* v = value_under(*values, d.id)) {
      if (auto w = set_property_value_row(conn, id, copy.id, v->value, stamp); !w) return fail(w.error());
    }
    // The relations under a local definition follow its copy, targets and order kept.
    for (const auto& r : *relations) {
      if (r.property_definition_id != d.id) continue;
      RelationValue c = r;
      c.object_id = id;
      c.property_definition_id = copy.id;
      kept_relations.push_back(std::move(c));
    }
  }
  if (auto w = replace_relation_value_rows(conn, id, kept_relations, stamp); !w) return fail(w.error());
  auto tags = list_tags_of_object(conn, source_id);
  if (!tags) return fail(tags.error());
  // The new object has no tags yet, so each of the source's tags is attached without looking for
  // duplicates.
  for (const auto& t : *tags) {
    if (auto w = attach_tag_to_object(conn, id, t.id, stamp); !w) return fail(w.error());
  }
  auto state = content.load(conn, source_id);
  if (!state) return fail(state.error());
  // The content goes in without is_blank_state being asked, as the target was created in this same
  // call.
  if (*state) {
    if (auto w = content.append(conn, id, **state); !w) return fail(w.error());
  }
  if (auto c = scope->commit(); !c) return fail(c.error());
  // Read again after the commit because `made` dates from before the template fields were set.
  auto back = find_object(conn, id);
  if (!back) return fail(back.error());
  if (!*back) return fail(find_created_template(id));
  return std::move(**back);
}

}  // namespace ombrel
